/*
 * Checks files before the program runs them. VerifyFileSignature asks WinVerifyTrust for a valid
 * chain and, when publishers are given, matches the signer's SHA-256 thumbprint through
 * SignedByOneOf. MakePrivateFolder and InPrivateFolder set and test the owner-only mode of the
 * folders such files live in.
 */
#include "FileTrust.h"

#include <algorithm>

#include "layer/filemode.h"
#include "layer/prefix.h"
#include "layer/x509.h"

namespace {

// The signer of a verify's state has one of the thumbprints.
bool SignedByOneOf(HANDLE state, std::span<const char* const> publishers) {
  // Takes signer 0 and its certificate 0 from the provider state that the verify left open.
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(WTHelperProvDataFromStateData(state), 0, FALSE, 0);
  CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
  BYTE hash[32] = {};
  DWORD size = sizeof(hash);
  if (!cert || !CertGetCertificateContextProperty(cert->pCert, CERT_SHA256_HASH_PROP_ID, hash, &size) ||
      size != sizeof(hash))
    return false;
  std::string thumbprint = layer::HexUpper(hash, size);
  // The thumbprint is upper-case hex, so the comparison is exact and case-sensitive.
  return std::any_of(publishers.begin(), publishers.end(), [&](const char* p) { return thumbprint == p; });
}

}  // namespace

bool VerifyFileSignature(const std::wstring& path, HANDLE file, std::span<const char* const> publishers) {
  WINTRUST_FILE_INFO info{sizeof(info), path.c_str(), file, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  bool ok = WinVerifyTrust(nullptr, &action, &data) == 0 &&
            (publishers.empty() || SignedByOneOf(data.hWVTStateData, publishers));
  // The close runs whatever the verify returned, releasing the state data that SignedByOneOf read.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return ok;
}

bool MakePrivateFolder(const std::wstring& folder) {
  // An existing path is accepted here, but the attribute check below still rejects one that is a
  // file.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         layer::SetFileMode(folder, layer::kPrivateFolderMode);
}

bool InPrivateFolder(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  int mode = layer::FileMode(path.substr(0, slash));
  // Owner-only means no group or other bits are set; a negative mode means the mode could not be
  // read.
  return mode >= 0 && (mode & 077) == 0;
}
