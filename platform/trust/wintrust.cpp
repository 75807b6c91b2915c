// WinVerifyTrust over the layer's code signatures (layer/trust.h).
#include <string>
#include <vector>

#include "layer/trust.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/trust.h"

namespace {

// The whole file from its start; false with the open or read error as last error.
bool ReadWhole(HANDLE file, std::string* bytes) {
  // Rewinds first, so a handle that was already read still yields the whole file; reads 64 KiB at
  // a time until ReadFile reports 0 bytes, appending to whatever bytes already holds.
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
    if (got == 0) return true;
    bytes->append(buffer, got);
  }
  return false;
}

// A failure with no last error becomes TRUST_E_NOSIGNATURE, so a failed read never returns 0.
LONG FromLastError() {
  DWORD code = GetLastError();
  return code ? HRESULT_FROM_WIN32(code) : TRUST_E_NOSIGNATURE;
}

// What a verify leaves in hWVTStateData: the provider data with its one signer and certificate.
struct TrustState {
  // data points to signer and signer to cert inside the same object, which is heap-allocated and
  // handed out as the state handle; each count of 1 bounds the WTHelper index checks.
  CRYPT_PROVIDER_DATA data{sizeof(CRYPT_PROVIDER_DATA), 1, &signer};
  CRYPT_PROVIDER_SGNR signer{sizeof(CRYPT_PROVIDER_SGNR), {}, 1, &cert};
  CRYPT_PROVIDER_CERT cert{sizeof(CRYPT_PROVIDER_CERT), nullptr};
  // Frees the certificate context that NewState created.
  ~TrustState() {
    if (cert.pCert) CertFreeCertificateContext(cert.pCert);
  }
};

// The state of a verified file's signer; null when its certificate cannot be held.
HANDLE NewState(const std::vector<BYTE>& signerDer) {
  // The signer's DER is turned into a certificate context; sftVerifyAsOf records when the state
  // was made.
  PCCERT_CONTEXT cert =
      CertCreateCertificateContext(X509_ASN_ENCODING, signerDer.data(), static_cast<DWORD>(signerDer.size()));
  if (!cert) return nullptr;
  auto* state = new TrustState;
  state->cert.pCert = cert;
  GetSystemTimeAsFileTime(&state->signer.sftVerifyAsOf);
  return state;
}

}  // namespace

// Only WINTRUST_ACTION_GENERIC_VERIFY_V2 with a file subject is handled. CLOSE deletes the state
// without reading any file; VERIFY clears the handle first, so a failed verify leaves it null; any
// other state action verifies without keeping state.
LONG WinVerifyTrust(HWND, GUID* pgActionID, LPVOID pWVTData) {
  if (!pgActionID || !(*pgActionID == WINTRUST_ACTION_GENERIC_VERIFY_V2)) return TRUST_E_PROVIDER_UNKNOWN;
  auto* data = static_cast<WINTRUST_DATA*>(pWVTData);
  if (!data || data->cbStruct < sizeof(WINTRUST_DATA)) return E_INVALIDARG;
  if (data->dwStateAction == WTD_STATEACTION_CLOSE) {
    delete static_cast<TrustState*>(data->hWVTStateData);
    data->hWVTStateData = nullptr;
    return 0;
  }
  if (data->dwStateAction == WTD_STATEACTION_VERIFY) data->hWVTStateData = nullptr;
  if (data->dwUnionChoice != WTD_CHOICE_FILE) return TRUST_E_SUBJECT_FORM_UNKNOWN;
  const WINTRUST_FILE_INFO* info = data->pFile;
  if (!info || info->cbStruct < sizeof(WINTRUST_FILE_INFO)) return E_INVALIDARG;

  std::string bytes;
  // A caller's open handle is used first; otherwise the path is opened for reading and closed on
  // every path, with the error taken before CloseHandle.
  if (info->hFile && info->hFile != INVALID_HANDLE_VALUE) {
    if (!ReadWhole(info->hFile, &bytes)) return FromLastError();
  } else {
    if (!info->pcwszFilePath) return E_INVALIDARG;
    HANDLE file = CreateFileW(info->pcwszFilePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FromLastError();
    bool read = ReadWhole(file, &bytes);
    LONG error = read ? 0 : FromLastError();
    CloseHandle(file);
    if (!read) return error;
  }
  if (data->dwStateAction != WTD_STATEACTION_VERIFY) return layer::VerifyCode(bytes);
  std::vector<BYTE> signer;
  LONG result = layer::VerifyCode(bytes, &signer);
  // The state is set only on success; NewState can still return null, in which case the result
  // stays 0 with no state.
  if (result == 0) data->hWVTStateData = NewState(signer);
  return result;
}

CRYPT_PROVIDER_DATA* WINAPI WTHelperProvDataFromStateData(HANDLE hStateData) {
  return hStateData ? &static_cast<TrustState*>(hStateData)->data : nullptr;
}

CRYPT_PROVIDER_SGNR* WINAPI WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                           BOOL fCounterSigner, DWORD) {
  // No counter signers are kept, so any request for one gets null; only signer index 0 exists.
  if (!pProvData || fCounterSigner || idxSigner >= pProvData->csSigners) return nullptr;
  return &pProvData->pasSigners[idxSigner];
}

CRYPT_PROVIDER_CERT* WINAPI WTHelperGetProvCertFromChain(CRYPT_PROVIDER_SGNR* pSgnr, DWORD idxCert) {
  if (!pSgnr || idxCert >= pSgnr->csCertChain) return nullptr;
  return &pSgnr->pasCertChain[idxCert];
}
