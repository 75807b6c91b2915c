// Cryptographic service providers, known by HKLM SOFTWARE\Microsoft\Cryptography\Defaults\Provider\<name>.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/crypt.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

constexpr wchar_t kProviders[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr wchar_t kProviderTypes[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type ";

std::mutex g_lock;
// g_contexts holds the handles handed out and not yet released. Handles are plain counter values
// from g_next, not pointers.
std::set<HCRYPTPROV> g_contexts;
HCRYPTPROV g_next = 0x100;

BOOL Fail(HRESULT code) {
  SetLastError(static_cast<DWORD>(code));
  return FALSE;
}

// Reads in two calls, first for the size and then for the data. It ends by resizing to the size
// the second call reports.
bool ReadValue(const std::wstring& path, LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool ok = RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    data->resize(size);
    ok = RegQueryValueExW(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
    data->resize(size);
  }
  RegCloseKey(key);
  return ok;
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags) {
  if (!phProv) return Fail(ERROR_INVALID_PARAMETER);
  *phProv = 0;
  std::wstring provider = szProvider ? szProvider : L"";
  if (provider.empty()) {
    // The type's default provider: "Provider Types\Type 001" value "Name".
    std::wstring number = std::to_wstring(dwProvType);
    // The type number is zero-padded to three digits, so type 1 gives "Type 001" and 1000 gives
    // "Type 1000".
    std::wstring path = kProviderTypes + std::wstring(3 - std::min<size_t>(3, number.size()), L'0') + number;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(path, L"Name", &type, &data) || type != REG_SZ) return Fail(NTE_PROV_TYPE_NOT_DEF);
    provider.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    // Cuts at the first NUL, which drops the terminator stored with the REG_SZ value.
    provider = provider.c_str();
  }
  std::wstring key = kProviders + provider;
  if (!KeyExists(key)) return Fail(NTE_KEYSET_NOT_DEF);
  DWORD type = 0;
  std::vector<BYTE> data;
  // Type must be a REG_DWORD of exactly four bytes, read little-endian below.
  if (!ReadValue(key, L"Type", &type, &data) || type != REG_DWORD || data.size() != 4) return Fail(NTE_PROV_TYPE_NO_MATCH);
  DWORD provType = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
  if (provType != dwProvType) return Fail(NTE_PROV_TYPE_NO_MATCH);
  // No key containers are kept: only a verification context opens.
  if (!(dwFlags & CRYPT_VERIFYCONTEXT) || (szContainer && *szContainer)) return Fail(NTE_BAD_KEYSET);
  // Handles are allocated and recorded under the lock, so concurrent calls never get the same
  // value.
  std::lock_guard<std::mutex> guard(g_lock);
  *phProv = g_next++;
  g_contexts.insert(*phProv);
  SetLastError(0);
  return TRUE;
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  // Nonzero flags are refused. A handle that was never issued, or was already released, fails.
  if (dwFlags) return Fail(NTE_BAD_FLAGS);
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_contexts.erase(hProv)) return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}
