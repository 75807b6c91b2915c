/*
 * Checks and repairs two sets of six built-in certificates, the root ones and the intermediate
 * (CA) ones. The check lists each set's thumbprints and names in bit order, then searches the
 * current user's ROOT and CA stores, building a six-bit mask for each. Those masks become the
 * item's text. The repair walks each set in repair order. For every certificate not already found
 * in the registry, it writes the bytes of its BIN resource as the "Blob" value of a key named by
 * the thumbprint under HKEY_LOCAL_MACHINE.
 */
#include "RootCertItems.h"

#include <algorithm>
#include <vector>

#include "RootCertThumbprints.h"
#include "layer/wformat.h"

// Rows are reached only through OfKind, which picks them by the root flag. ListsOf then indexes
// six rows of each kind, 0 to 5, so each kind needs six rows. A resource id missing from
// kRootCertThumbprints gives an empty thumbprint that no store certificate matches, so its bit
// never gets set.
const CertResource CertResourceTable[12] = {
    {true, 0, 1, 132, L"Root CA"},
    {true, 1, 2, 133, L"VRNQrootCA"},
    {true, 2, 3, 137, L"caroot_rsa_1"},
    {true, 3, 6, 141, L"Root CA Test"},
    {true, 4, 5, 140, L"Root CA Test"},
    {true, 5, 4, 139, L"SM2Root CA"},
    {false, 0, 1, 135, L"Operation CA01"},
    {false, 1, 2, 136, L"VRNQ"},
    {false, 2, 3, 138, L"cayw_rsa_2"},
    {false, 3, 6, 144, L"Operation CA01 Test"},
    {false, 4, 5, 143, L"SM2Operation CA01 Test"},
    {false, 5, 4, 142, L"SM2Operation CA01"},
};

namespace {

// Bits 0 to 5 all set (0b111111): every one of a kind's six thumbprints was seen.
constexpr int kAllFound = 63;
constexpr DWORD kBlobBufferSize = 10240;
constexpr wchar_t kRootCertificatesKey[] = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
constexpr wchar_t kCaCertificatesKey[] = L"Software\\Microsoft\\SystemCertificates\\CA\\Certificates\\";

// The six certificates of one kind in bit order, or in repair order.
std::vector<const CertResource*> OfKind(bool root, bool repairOrder) {
  std::vector<const CertResource*> rows;
  for (const CertResource& c : CertResourceTable)
    if (c.root == root) rows.push_back(&c);
  // The key is the bit for the check's lists and repairOrder for the repair, so position i in the
  // check lists pairs with bit i of the masks.
  std::sort(rows.begin(), rows.end(), [repairOrder](const CertResource* a, const CertResource* b) {
    return repairOrder ? a->repairOrder < b->repairOrder : a->bit < b->bit;
  });
  return rows;
}

struct KindLists {
  std::wstring thumbprints[6];
  const wchar_t* names[6];
};

KindLists ListsOf(bool root) {
  KindLists lists;
  std::vector<const CertResource*> rows = OfKind(root, false);
  for (size_t i = 0; i < 6; ++i) {
    lists.thumbprints[i] = BuiltInCertThumbprint(rows[i]->resourceId);
    lists.names[i] = rows[i]->name;
  }
  return lists;
}

std::wstring SixNames(const wchar_t* format, const wchar_t* const (&n)[6]) {
  return layer::Format(format, n[0], n[1], n[2], n[3], n[4], n[5]);
}

// A serialized element whose certificate record (property 32) holds a certificate. Every record's length
// is checked against the bytes that are there.
bool BlobHoldsCertificate(const std::vector<BYTE>& blob, size_t size) {
  constexpr DWORD kCertificateProperty = 32;
  auto u32 = [&](size_t at) {
    return DWORD(blob[at]) | DWORD(blob[at + 1]) << 8 | DWORD(blob[at + 2]) << 16 | DWORD(blob[at + 3]) << 24;
  };
  // Each record is a little-endian 4-byte id, 4 skipped bytes, a 4-byte length and then that many
  // data bytes. For size 100, a record at 0 of length 20 moves on to 32. A record there of length
  // 60 fails, since only 100-32-12 = 56 bytes follow its header. The subtraction form keeps a huge
  // length from wrapping.
  for (size_t at = 0; size - at >= 12;) {
    DWORD id = u32(at), length = u32(at + 8);
    if (length > size - at - 12) return false;
    if (id == kCertificateProperty) {
      PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                         blob.data() + at + 12, length);
      if (cert) CertFreeCertificateContext(cert);
      return cert != nullptr;
    }
    at += 12 + length;
  }
  return false;
}

// Reads "Blob" of an open key: present when it fits the buffer and holds a certificate. A damaged value
// counts as absent, so that the repair writes the certificate over it.
bool HasBlob(HKEY key) {
  std::vector<BYTE> blob(kBlobBufferSize);
  DWORD size = kBlobBufferSize;
  DWORD type = 0;
  // The value's type is not checked. Any read error, an empty value, or a blob with no certificate
  // the crypto API can decode counts as absent.
  return RegQueryValueExW(key, L"Blob", nullptr, &type, blob.data(), &size) == ERROR_SUCCESS && size != 0 &&
         BlobHoldsCertificate(blob, size);
}

bool TestKey(HKEY hive, const std::wstring& path, REGSAM extra, bool& opened) {
  HKEY key = nullptr;
  // opened tells the caller whether to try another view or hive; it stays true when the key opens
  // but holds no certificate.
  opened = RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | extra, &key) == ERROR_SUCCESS;
  if (!opened) return false;
  bool present = HasBlob(key);
  RegCloseKey(key);
  return present;
}

// The presence test through the user's own hive under HKEY_USERS.
bool FindCertUnderUserSid(const std::wstring& keyPath) {
  wchar_t user[1024];
  DWORD chars = 1024;
  if (!GetUserNameW(user, &chars)) return false;
  PSID sid = nullptr;
  if (!GetAccountSid(user, &sid)) return false;
  LPWSTR sidText = nullptr;
  bool converted = ConvertSidToStringSidW(sid, &sidText);
  LocalFree(sid);
  if (!converted) return false;
  std::wstring path = layer::Format(L"%s\\", sidText) + keyPath;
  LocalFree(sidText);
  bool opened = false;
  return TestKey(HKEY_USERS, path, 0, opened);
}

std::wstring ErrorText(const wchar_t* format, DWORD code) { return layer::Format(format, code); }

// Writes the resource's bytes as "Blob" under HKLM + path unless the certificate is already there.
int ImportCert(int resourceId, const std::wstring& path, const wchar_t* doneText, const wchar_t* writeFailText,
               std::wstring& text) {
  text.clear();
  // A certificate found in any of FindCertInRegistry's three places counts as installed, and then
  // nothing is written to HKEY_LOCAL_MACHINE.
  if (FindCertInRegistry(path)) {
    text = doneText;
    return 1;
  }
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(resourceId), L"BIN");
  if (!found) {
    text = ErrorText(L"打开证书时发生错误：0x%08x", GetLastError());
    return 0;
  }
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) {
    text = ErrorText(L"加载证书时发生错误：0x%08x", GetLastError());
    return 0;
  }
  DWORD size = SizeofResource(nullptr, found);
  const void* bytes = LockResource(loaded);
  if (!bytes || size == 0) {
    text = ErrorText(L"加载异常：0x%08x", GetLastError());
    return 0;
  }
  // The registry calls report their own status (they need not set the last error).
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                   &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, L"Blob", 0, REG_BINARY, static_cast<const BYTE*>(bytes), size);
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) {
    text = ErrorText(writeFailText, static_cast<DWORD>(status));
    return 0;
  }
  text = doneText;
  return 1;
}

}  // namespace

std::wstring BuiltInCertThumbprint(int resourceId) {
  for (const RootCertThumbprint& t : kRootCertThumbprints)
    if (t.resourceId == resourceId) return t.thumbprint;
  return {};
}

std::wstring CertThumbprintHex(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  // The property is asked for twice: first for the SHA-1 hash's size, then for its bytes. Either
  // failure gives an empty string, which FindThumbprintsInStore skips.
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, nullptr, &size) || size == 0) return {};
  std::vector<BYTE> hash(size);
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash.data(), &size)) return {};
  std::wstring hex;
  // Two upper-case hex digits per byte with no separators, so a 20-byte hash gives 40 characters.
  // The store match uses ==, so the built-in thumbprints must have the same form.
  for (DWORD i = 0; i < size && i < hash.size(); ++i) hex += layer::Format(L"%02X", hash[i]);
  return hex;
}

int FindThumbprintsInStore(const wchar_t* storeName, const std::wstring (&thumbprints)[6]) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, storeName);
  if (!store) return 0;
  int mask = 0;
  PCCERT_CONTEXT cert = nullptr;
  // CertEnumCertificatesInStore frees the context it is handed, so only the one held when the loop
  // stops early (all six found) is left to free below.
  while (mask != kAllFound && (cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    std::wstring thumbprint = CertThumbprintHex(cert);
    if (thumbprint.empty()) continue;
    for (int i = 0; i < 6; ++i)
      if (thumbprint == thumbprints[i]) mask |= 1 << i;
  }
  if (cert) CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  return mask;
}

// Writes the names of the unset bits, in bit order. For mask 45 (0b101101), bits 1 and 4 are
// unset, giving names[1] and names[4] joined by a comma. Returns 1 only for 63.
int FormatMissingCertNames(const wchar_t* const (&names)[6], std::wstring& text, int mask) {
  text = L"（";
  bool first = true;
  for (int i = 0; i < 6; ++i) {
    if (mask & (1 << i)) continue;
    if (!first) text += L",";
    text += names[i];
    first = false;
  }
  text += L")";
  return mask == kAllFound ? 1 : 0;
}

int CheckRootCertItem(std::wstring& text) {
  KindLists roots = ListsOf(true);
  KindLists cas = ListsOf(false);
  int rootMask = FindThumbprintsInStore(L"ROOT", roots.thumbprints);
  int caMask = FindThumbprintsInStore(L"CA", cas.thumbprints);
  // Only two full masks pass. Otherwise: only the intermediates are listed when every root is
  // present, all six root names when none is, and missing intermediates follow the roots.
  if (rootMask == kAllFound && caMask == kAllFound) {
    text = SixNames(L"已安装：根证书（%s,%s,%s,%s,%s,%s），", roots.names) +
           SixNames(L"中级证书（%s,%s,%s,%s,%s,%s）", cas.names);
    return 1;
  }
  std::wstring missing;
  if (rootMask == kAllFound) {
    FormatMissingCertNames(cas.names, missing, caMask);
    text = L"未安装：中级证书" + missing;
    return 0;
  }
  if (rootMask == 0) {
    text = SixNames(L"未安装：根证书（%s,%s,%s,%s,%s,%s）", roots.names);
  } else {
    FormatMissingCertNames(roots.names, missing, rootMask);
    text = L"未安装：根证书" + missing;
  }
  if (caMask != kAllFound) {
    FormatMissingCertNames(cas.names, missing, caMask);
    text += L", 中级证书" + missing;
  }
  return 0;
}

bool FindCertInRegistry(const std::wstring& keyPath) {
  bool opened = false;
  bool present = TestKey(HKEY_LOCAL_MACHINE, keyPath, 0, opened);
  // The 64-bit view is tried only when the default view could not open the key, and the user's
  // hive only when neither view did. A key that opens without a certificate gives false with no
  // further tries.
  if (!opened) present = TestKey(HKEY_LOCAL_MACHINE, keyPath, KEY_WOW64_64KEY, opened);
  if (opened) return present;
  return FindCertUnderUserSid(keyPath);
}

int GetAccountSid(const wchar_t* accountName, PSID* sid) {
  *sid = nullptr;
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  // This first call only learns the buffer sizes, so its failure is expected. The SID handed out
  // belongs to the caller, who frees it with LocalFree.
  LookupAccountNameW(nullptr, accountName, nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0) return 0;
  PSID found = LocalAlloc(LPTR, sidSize);
  auto* domain = static_cast<LPWSTR>(LocalAlloc(LPTR, (domainSize + 1) * sizeof(wchar_t)));
  if (found && domain && LookupAccountNameW(nullptr, accountName, found, &sidSize, domain, &domainSize, &use)) {
    LocalFree(domain);
    *sid = found;
    return 1;
  }
  if (found) LocalFree(found);
  if (domain) LocalFree(domain);
  return 0;
}

int ImportRootCert(int resourceId, const std::wstring& thumbprint, std::wstring& text) {
  return ImportCert(resourceId, kRootCertificatesKey + thumbprint, L"导入根证书成功",
                    L"导入根证书时发生错误：0x%08x", text);
}

int ImportCaCert(int resourceId, const std::wstring& thumbprint, std::wstring& text) {
  return ImportCert(resourceId, kCaCertificatesKey + thumbprint, L"导入中级证书成功",
                    L"导入中级证书时发生错误：0x%08x", text);
}

int RepairRootCertItem(std::wstring& text) {
  std::wstring rootFailure, caFailure, result;
  // Roots are imported in repairOrder and stop at the first failure. Intermediates are still tried
  // after a root failed, but the root failure's text wins.
  for (const CertResource* c : OfKind(true, true)) {
    if (!ImportRootCert(c->resourceId, BuiltInCertThumbprint(c->resourceId), result)) {
      rootFailure = result;
      break;
    }
  }
  for (const CertResource* c : OfKind(false, true)) {
    if (!ImportCaCert(c->resourceId, BuiltInCertThumbprint(c->resourceId), result)) {
      caFailure = result;
      break;
    }
  }
  if (!rootFailure.empty()) {
    text = rootFailure;
    return 0;
  }
  if (!caFailure.empty()) {
    text = caFailure;
    return 0;
  }
  text = L"导入证书成功";
  return 1;
}
