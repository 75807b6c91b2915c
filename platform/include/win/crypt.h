// Windows API: crypt (declarations of the calls the system makes; implemented in platform/crypt/).
// Certificate stores live in the registry as on the platform; certificates are read with OpenSSL.
#pragma once

#include "types.h"
#include "error.h"

// A pointer-sized provider handle; CryptAcquireContextW hands it out and CryptReleaseContext gives
// it back.
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTPROV_LEGACY;
// Opaque store handle from CertOpenStore or CertOpenSystemStoreW, released with CertCloseStore.
typedef void* HCERTSTORE;

// cbData counts the bytes at pbData; there is no terminator. Every alias shares this one layout,
// so a name, hash or DER blob is read the same way.
typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB, CRYPT_OBJID_BLOB, CERT_NAME_BLOB, *PCERT_NAME_BLOB,
    CRYPT_DATA_BLOB, *PCRYPT_DATA_BLOB, CRYPT_HASH_BLOB, *PCRYPT_HASH_BLOB, CRYPT_DER_BLOB;

// cUnusedBits counts the low bits of the last byte that are not part of the string, as in a DER
// BIT STRING.
typedef struct _CRYPT_BIT_BLOB {
  DWORD cbData;
  BYTE* pbData;
  DWORD cUnusedBits;
} CRYPT_BIT_BLOB;

typedef struct _CRYPT_ALGORITHM_IDENTIFIER {
  LPSTR pszObjId;
  CRYPT_OBJID_BLOB Parameters;
} CRYPT_ALGORITHM_IDENTIFIER;

typedef struct _CERT_PUBLIC_KEY_INFO {
  CRYPT_ALGORITHM_IDENTIFIER Algorithm;
  CRYPT_BIT_BLOB PublicKey;
} CERT_PUBLIC_KEY_INFO;

// Value holds the DER encoding of the extension's value, matched to its kind by pszObjId (e.g.
// szOID_KEY_USAGE).
typedef struct _CERT_EXTENSION {
  LPSTR pszObjId;
  BOOL fCritical;
  CRYPT_OBJID_BLOB Value;
} CERT_EXTENSION, *PCERT_EXTENSION;

// Names are DER-encoded; SerialNumber is little-endian, as on the platform.
typedef struct _CERT_INFO {
  // Issuer and Subject point at DER names, which CertNameToStrW turns into text.
  DWORD dwVersion;
  CRYPT_INTEGER_BLOB SerialNumber;
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer;
  FILETIME NotBefore;
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;
  CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
  CRYPT_BIT_BLOB IssuerUniqueId;
  CRYPT_BIT_BLOB SubjectUniqueId;
  DWORD cExtension;
  PCERT_EXTENSION rgExtension;
} CERT_INFO, *PCERT_INFO;

// pbCertEncoded and cbCertEncoded hold the whole DER certificate, pCertInfo its decoded fields,
// and hCertStore the store the context was found in.
typedef struct _CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

typedef struct _CRYPT_KEY_PROV_PARAM {
  DWORD dwParam;
  BYTE* pbData;
  DWORD cbData;
  DWORD dwFlags;
} CRYPT_KEY_PROV_PARAM;

// Kept as the CERT_KEY_PROV_INFO_PROP_ID property; dwKeySpec is AT_KEYEXCHANGE or AT_SIGNATURE.
typedef struct _CRYPT_KEY_PROV_INFO {
  LPWSTR pwszContainerName;
  LPWSTR pwszProvName;
  DWORD dwProvType;
  DWORD dwFlags;
  DWORD cProvParam;
  CRYPT_KEY_PROV_PARAM* rgProvParam;
  DWORD dwKeySpec;
} CRYPT_KEY_PROV_INFO, *PCRYPT_KEY_PROV_INFO;

// The two encodings are ORed together; callers usually pass X509_ASN_ENCODING |
// PKCS_7_ASN_ENCODING, which is 0x00010001.
#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2

// Store providers and flags.
#define CERT_STORE_PROV_MEMORY ((LPCSTR)(ULONG_PTR)2)
// For the system provider, the store location sits in bits 16 to 23 of dwFlags
// (CERT_SYSTEM_STORE_LOCATION_MASK): 0x00010000 is the user's store, 0x00020000 the machine's.
#define CERT_STORE_PROV_SYSTEM_W ((LPCSTR)(ULONG_PTR)10)
#define CERT_STORE_PROV_SYSTEM CERT_STORE_PROV_SYSTEM_W
#define CERT_SYSTEM_STORE_LOCATION_MASK 0x00FF0000
#define CERT_SYSTEM_STORE_CURRENT_USER (1 << 16)
#define CERT_SYSTEM_STORE_LOCAL_MACHINE (2 << 16)
#define CERT_STORE_OPEN_EXISTING_FLAG 0x00004000
#define CERT_STORE_READONLY_FLAG 0x00008000
#define CERT_CLOSE_STORE_FORCE_FLAG 0x00000001
#define CERT_CLOSE_STORE_CHECK_FLAG 0x00000002

// The disposition decides what an add does when the store already holds an equal certificate:
// fail, keep it, replace it, or add a second copy.
#define CERT_STORE_ADD_NEW 1
#define CERT_STORE_ADD_USE_EXISTING 2
#define CERT_STORE_ADD_REPLACE_EXISTING 3
#define CERT_STORE_ADD_ALWAYS 4
#define CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES 5
#define CERT_STORE_ADD_NEWER 6

// Find types: CERT_COMPARE_* << 16 | CERT_INFO_*_FLAG.
#define CERT_FIND_ANY 0
// Worked: SHA-1 is compare kind 1 with info flag 0, giving 0x00010000; the subject string is
// compare kind 8 with info flag 7, giving 0x00080007.
#define CERT_FIND_SHA1_HASH 0x00010000
#define CERT_FIND_HASH CERT_FIND_SHA1_HASH
#define CERT_FIND_SUBJECT_STR_W 0x00080007
#define CERT_FIND_SUBJECT_STR CERT_FIND_SUBJECT_STR_W
#define CERT_FIND_ISSUER_STR_W 0x00080004
#define CERT_FIND_ISSUER_STR CERT_FIND_ISSUER_STR_W

// Properties (ids of the serialized store element too).
#define CERT_KEY_PROV_INFO_PROP_ID 2
// Ids for CertGetCertificateContextProperty; the hash ids give the digest of the encoded
// certificate.
#define CERT_SHA1_HASH_PROP_ID 3
#define CERT_HASH_PROP_ID CERT_SHA1_HASH_PROP_ID
#define CERT_MD5_HASH_PROP_ID 4
#define CERT_FRIENDLY_NAME_PROP_ID 11
#define CERT_CERT_PROP_ID 32
#define CERT_SHA256_HASH_PROP_ID 107

// Names.
#define CERT_NAME_EMAIL_TYPE 1
// dwType values of CertGetNameStringW; CERT_NAME_ISSUER_FLAG in dwFlags names the issuer instead
// of the subject.
#define CERT_NAME_RDN_TYPE 2
#define CERT_NAME_ATTR_TYPE 3
#define CERT_NAME_SIMPLE_DISPLAY_TYPE 4
#define CERT_NAME_FRIENDLY_DISPLAY_TYPE 5
#define CERT_NAME_ISSUER_FLAG 0x1
// dwStrType values of CertNameToStrW; CERT_NAME_STR_REVERSE_FLAG is ORed in to list the RDNs last
// first.
#define CERT_SIMPLE_NAME_STR 1
#define CERT_OID_NAME_STR 2
#define CERT_X500_NAME_STR 3
#define CERT_NAME_STR_REVERSE_FLAG 0x02000000

// The attributes the simple display name tries in turn: CN, then OU, then O.
#define szOID_COMMON_NAME "2.5.4.3"
#define szOID_ORGANIZATIONAL_UNIT_NAME "2.5.4.11"
#define szOID_ORGANIZATION_NAME "2.5.4.10"
#define szOID_KEY_USAGE "2.5.29.15"

// Bits of the first KeyUsage byte, highest first. For example, 0x86 is 0x80 + 0x04 + 0x02: a
// digital signature, certificate signing and CRL signing.
#define CERT_DIGITAL_SIGNATURE_KEY_USAGE 0x80
#define CERT_NON_REPUDIATION_KEY_USAGE 0x40
#define CERT_KEY_ENCIPHERMENT_KEY_USAGE 0x20
#define CERT_DATA_ENCIPHERMENT_KEY_USAGE 0x10
#define CERT_KEY_AGREEMENT_KEY_USAGE 0x08
#define CERT_KEY_CERT_SIGN_KEY_USAGE 0x04
#define CERT_CRL_SIGN_KEY_USAGE 0x02

// Cryptographic service providers: known by HKLM SOFTWARE\Microsoft\Cryptography\Defaults\Provider\<name>
// (REG_DWORD "Type"); no keys are held, so only CRYPT_VERIFYCONTEXT contexts open.
#define PROV_RSA_FULL 1
// With no keys held, CRYPT_VERIFYCONTEXT is the flag that lets a context open.
#define CRYPT_VERIFYCONTEXT 0xF0000000
#define CRYPT_NEWKEYSET 0x00000008
#define CRYPT_SILENT 0x00000040

// For CERT_STORE_PROV_SYSTEM_W, pvPara is the store's wide name and dwFlags carries the location.
HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv,
                                DWORD dwFlags, const void* pvPara);
HCERTSTORE WINAPI CertOpenSystemStoreW(HCRYPTPROV_LEGACY hProv, LPCWSTR szSubsystemProtocol);
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);
// Pass NULL to start an enumeration and the last context to get the next one; NULL ends the walk.
PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext);
PCCERT_CONTEXT WINAPI CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                                 DWORD dwFindFlags, DWORD dwFindType, const void* pvFindPara,
                                                 PCCERT_CONTEXT pPrevCertContext);
BOOL WINAPI CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                             const BYTE* pbCertEncoded, DWORD cbCertEncoded,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppCertContext);
BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext);
// Frees the context in every case, as on the platform.
BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext);

PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                                   DWORD cbCertEncoded);
PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                              DWORD* pcbData);
BOOL WINAPI CertCompareCertificate(DWORD dwCertEncodingType, PCERT_INFO pCertId1, PCERT_INFO pCertId2);
BOOL WINAPI CertGetIntendedKeyUsage(DWORD dwCertEncodingType, PCERT_INFO pCertInfo, BYTE* pbKeyUsage,
                                    DWORD cbKeyUsage);

// Return the characters written (or needed) with the terminator; a short buffer gets a truncated,
// terminated text.
DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                                LPWSTR pszNameString, DWORD cchNameString);
// Returns the characters written or needed, with the terminator counted; csz counts wide
// characters.
DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType, LPWSTR psz,
                            DWORD csz);
// The text in the ANSI code page (UTF-8 in this build); csz counts bytes.
DWORD WINAPI CertNameToStrA(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType, LPSTR psz,
                            DWORD csz);

// szProvider is looked up under the Defaults\Provider key, and dwProvType must match its Type
// value.
BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags);
BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
