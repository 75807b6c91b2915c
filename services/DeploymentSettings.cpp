/*
 * Reads values a deployer sets under the tool's HKLM key. ReadValue opens the key for reading and
 * fetches a value's raw characters only when its type matches. The two public readers then cut
 * those characters into one string or a list, and the named settings are thin wrappers over them.
 */
#include "DeploymentSettings.h"

LSTATUS OpenSettingsKey(bool write, HKEY* key) {
  *key = nullptr;
  // Reading never creates the key: when the key is missing the open fails and every reader returns
  // empty.
  if (!write) return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kToolSettingsKey, 0, KEY_READ | kSettingsView, key);
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, kToolSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_READ | KEY_WRITE | kSettingsView, nullptr, key, nullptr);
}

namespace {

// The raw characters of a value of the wanted type (terminators included), or false.
bool ReadValue(const wchar_t* name, DWORD wantedType, std::wstring& chars) {
  HKEY key = nullptr;
  if (OpenSettingsKey(false, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first query gets only the type and size; the type is checked again after the second query,
  // which reads the data.
  bool ok = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == wantedType;
  if (ok) {
    // One character beyond the reported size leaves room for a terminator that the stored value
    // may lack; for example, 6 bytes give 4 characters.
    chars.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(chars.size() * sizeof(wchar_t));
    ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(chars.data()), &read) ==
             ERROR_SUCCESS && type == wantedType;
    // The string is trimmed to what was actually read, never beyond the buffer; on failure chars
    // ends empty.
    chars.resize(ok ? std::min<size_t>(read / sizeof(wchar_t), chars.size()) : 0);
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

std::wstring ReadToolSetting(const wchar_t* name) {
  std::wstring chars;
  if (!ReadValue(name, REG_SZ, chars)) return {};
  return chars.substr(0, chars.find(L'\0'));
}

std::vector<std::wstring> ReadToolSettingList(const wchar_t* name) {
  std::wstring chars;
  std::vector<std::wstring> list;
  if (!ReadValue(name, REG_MULTI_SZ, chars)) return list;
  // For example, "a\0\0b\0\0" yields "a" and "b": each empty run between terminators is skipped.
  for (size_t start = 0; start < chars.size();) {
    size_t end = chars.find(L'\0', start);
    if (end == std::wstring::npos) end = chars.size();
    if (end > start) list.push_back(chars.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

std::wstring HomePageSetting() { return ReadToolSetting(L"HomePage"); }

std::vector<std::wstring> NetworkProbeHosts() { return ReadToolSettingList(L"NetworkProbeHosts"); }

// Trusted sites of the browser check.
std::vector<std::wstring> TrustedSiteDomains() { return ReadToolSettingList(L"TrustedSiteDomains"); }
std::vector<std::wstring> TrustedSiteAddresses() { return ReadToolSettingList(L"TrustedSiteAddresses"); }
