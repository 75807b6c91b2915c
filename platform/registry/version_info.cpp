// GetVersionExW from the version values of the prefix's registry.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t kProductOptions[] = L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

// Succeeds only for a REG_DWORD of exactly four bytes. On failure value is left untouched, so the
// caller's default survives.
bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
  DWORD type = 0, size = sizeof(DWORD), read = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(DWORD))
    return false;
  value = read;
  return true;
}

bool ReadText(HKEY key, const wchar_t* name, std::wstring& text) {
  wchar_t buffer[256] = {};
  // The size given is one wchar_t short of the zeroed buffer, so its last element stays zero. text
  // = buffer therefore stops there even for a string stored without a terminator.
  DWORD type = 0, size = sizeof(buffer) - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  text = buffer;
  return true;
}

}  // namespace

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  // Only the plain and EX structure sizes are accepted; the EX fields below are filled only for
  // the latter.
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // These values are reported when the keys or values are absent.
  DWORD major = 10, minor = 0, build = 19041;
  std::wstring csd, productType = L"WinNT";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    std::wstring text;
    // When either number value is missing, the dotted CurrentVersion text is used instead: "6.3"
    // gives 6 and 3. Text that does not parse as two numbers keeps what is already held.
    if (!ReadDword(key, L"CurrentMajorVersionNumber", major) || !ReadDword(key, L"CurrentMinorVersionNumber", minor)) {
      unsigned m = 0, n = 0;
      if (ReadText(key, L"CurrentVersion", text) && swscanf(text.c_str(), L"%u.%u", &m, &n) == 2) {
        major = m;
        minor = n;
      }
    }
    // Non-numeric text gives 0 from wcstoul.
    if (ReadText(key, L"CurrentBuildNumber", text)) build = static_cast<DWORD>(wcstoul(text.c_str(), nullptr, 10));
    ReadText(key, L"CSDVersion", csd);
    RegCloseKey(key);
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductOptions, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    ReadText(key, L"ProductType", productType);
    RegCloseKey(key);
  }

  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // At most 127 characters are copied and the last element is set to zero, since wcsncpy leaves a
  // truncated string unterminated.
  wcsncpy(info->szCSDVersion, csd.c_str(), 127);
  info->szCSDVersion[127] = L'\0';
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    unsigned servicePack = 0;
    // servicePack stays 0 unless csd begins with "Service Pack"; "Service Pack 1" gives 1.
    swscanf(csd.c_str(), L"Service Pack %u", &servicePack);
    ex->wServicePackMajor = static_cast<WORD>(servicePack);
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    // ProductType is compared without regard to case: ServerNT is a server, LanmanNT a domain
    // controller, anything else a workstation.
    ex->wProductType = _wcsicmp(productType.c_str(), L"ServerNT") == 0   ? VER_NT_SERVER
                       : _wcsicmp(productType.c_str(), L"LanmanNT") == 0 ? VER_NT_DOMAIN_CONTROLLER
                                                                          : VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}
