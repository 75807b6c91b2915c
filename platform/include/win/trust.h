// Windows API: WinTrust (implemented in platform/trust/). A signed file ends with a trailer that holds a
// CMS (PKCS#7, DER) detached signature over the bytes before it; the signer must chain to a certificate
// of the prefix's "TrustedPublisher" store and be meant for code signing (layer/trust.h has the format).
#pragma once

#include "crypt.h"
#include "error.h"
#include "types.h"

// {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}
inline constexpr GUID WINTRUST_ACTION_GENERIC_VERIFY_V2 = {
    0x00aac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};

typedef struct WINTRUST_FILE_INFO_ {
  DWORD cbStruct;
  LPCWSTR pcwszFilePath;
  HANDLE hFile;
  GUID* pgKnownSubject;
} WINTRUST_FILE_INFO, *PWINTRUST_FILE_INFO;

typedef struct _WINTRUST_DATA {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  union {
    WINTRUST_FILE_INFO* pFile;
    void* pCatalog;
    void* pBlob;
    void* pSgnr;
    void* pCert;
  };
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  LPWSTR pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
} WINTRUST_DATA, *PWINTRUST_DATA;

#define WTD_UI_ALL 1
#define WTD_UI_NONE 2
#define WTD_UI_NOBAD 3
#define WTD_UI_NOGOOD 4
#define WTD_REVOKE_NONE 0
#define WTD_REVOKE_WHOLECHAIN 1
#define WTD_CHOICE_FILE 1
#define WTD_CHOICE_CATALOG 2
#define WTD_CHOICE_BLOB 3
#define WTD_CHOICE_SIGNER 4
#define WTD_CHOICE_CERT 5
#define WTD_STATEACTION_IGNORE 0
#define WTD_STATEACTION_VERIFY 1
#define WTD_STATEACTION_CLOSE 2
#define WTD_SAFER_FLAG 0x100
#define WTD_REVOCATION_CHECK_NONE 0x10
#define WTD_CACHE_ONLY_URL_RETRIEVAL 0x1000

// The state that WTD_STATEACTION_VERIFY leaves in hWVTStateData (until WTD_STATEACTION_CLOSE): the layer
// keeps the one signer of a file that verified, with its own certificate as the only chain element.
typedef struct _CRYPT_PROVIDER_CERT {
  DWORD cbStruct;
  PCCERT_CONTEXT pCert;
} CRYPT_PROVIDER_CERT;

typedef struct _CRYPT_PROVIDER_SGNR {
  DWORD cbStruct;
  FILETIME sftVerifyAsOf;
  DWORD csCertChain;
  CRYPT_PROVIDER_CERT* pasCertChain;
} CRYPT_PROVIDER_SGNR;

typedef struct _CRYPT_PROVIDER_DATA {
  DWORD cbStruct;
  DWORD csSigners;
  CRYPT_PROVIDER_SGNR* pasSigners;
} CRYPT_PROVIDER_DATA;

// 0 when the file named by pFile->pcwszFilePath (or read from pFile->hFile) carries a valid signature of a
// trusted publisher; otherwise TRUST_E_NOSIGNATURE (no or unreadable signature), TRUST_E_BAD_DIGEST (the
// signed bytes changed), CERT_E_UNTRUSTEDROOT (signer not from a trusted publisher), CERT_E_WRONG_USAGE
// (not a code-signing certificate), CERT_E_EXPIRED, TRUST_E_SUBJECT_NOT_TRUSTED (any other failure of the
// signature), TRUST_E_PROVIDER_UNKNOWN (another action), TRUST_E_SUBJECT_FORM_UNKNOWN (not a file), or
// the HRESULT of the file's open error. With WTD_STATEACTION_VERIFY a file that verified leaves its state
// in hWVTStateData (null otherwise); WTD_STATEACTION_CLOSE frees it, returns 0 and checks nothing.
LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData);
// The provider data of a verify's state; null for a null state.
CRYPT_PROVIDER_DATA* WINAPI WTHelperProvDataFromStateData(HANDLE hStateData);
// Signer idxSigner of the data (counter-signers are not kept: null when asked for one); null when absent.
CRYPT_PROVIDER_SGNR* WINAPI WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                           BOOL fCounterSigner, DWORD idxCounterSigner);
// Element idxCert of a signer's chain (0 is the signer's certificate); null when absent.
CRYPT_PROVIDER_CERT* WINAPI WTHelperGetProvCertFromChain(CRYPT_PROVIDER_SGNR* pSgnr, DWORD idxCert);
