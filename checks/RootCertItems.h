// Check item "根证书安装检测": the firm's six root and six intermediate certificates in the current user's
// "ROOT" and "CA" stores, found by SHA-1 thumbprint; the repair writes the missing ones from the program's
// resources as "Blob" values under the machine's registry certificate stores.
#pragma once

#include <windows.h>

#include <string>

// One built-in certificate: bit is its place in the check's mask and lists, repairOrder its place in the
// repair's import order (both within its kind).
struct CertResource {
  bool root;
  int bit;
  int repairOrder;
  int resourceId;          // a "BIN" resource holding a serialized store element
  const wchar_t* name;     // the name shown
};
extern const CertResource CertResourceTable[12];

// The thumbprint of a built-in certificate, from the build's certificate folder; empty for other ids.
std::wstring BuiltInCertThumbprint(int resourceId);

// 1 when all twelve are found, else 0.
int CheckRootCertItem(std::wstring& text);
// 1 when all twelve are present or imported, else 0 with the first failure (roots before intermediates).
int RepairRootCertItem(std::wstring& text);

// The SHA-1 hash property as 40 upper-case hex digits; empty when it cannot be read.
std::wstring CertThumbprintHex(PCCERT_CONTEXT cert);
// Bit i is set when thumbprint i is in the current user's system store of that name; 0 when it does not open.
int FindThumbprintsInStore(const wchar_t* storeName, const std::wstring (&thumbprints)[6]);
// "（" + the names whose bit is clear, joined by "," + ")"; 1 when the mask is 63.
int FormatMissingCertNames(const wchar_t* const (&names)[6], std::wstring& text, int mask);
// True when HKLM (or its 64-bit view, else the user's hive under HKEY_USERS) has a "Blob" there that fits
// 10240 bytes and holds a certificate.
bool FindCertInRegistry(const std::wstring& keyPath);
// 1 and a SID allocated with LocalAlloc (the caller frees it with LocalFree), or 0.
int GetAccountSid(const wchar_t* accountName, PSID* sid);
// 1 when the certificate is present or was written, else 0; the text says which.
int ImportRootCert(int resourceId, const std::wstring& thumbprint, std::wstring& text);
int ImportCaCert(int resourceId, const std::wstring& thumbprint, std::wstring& text);
