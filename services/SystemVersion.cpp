// Versions of Internet Explorer and of Windows.
#include <windows.h>

#include "Utils.h"

namespace {

// The major number: the leading digits before the first "." (a text without digits gives 0).
int MajorNumber(const wchar_t* text) {
  int n = 0;
  for (int i = 0; text[i] >= L'0' && text[i] <= L'9' && i < 9; ++i) n = n * 10 + (text[i] - L'0');
  return n;
}

// Reads a string value into buffer (terminated, whatever the stored data); false when it cannot be read.
bool ReadText(HKEY key, const wchar_t* name, wchar_t (&buffer)[128]) {
  DWORD type = 0, size = sizeof(buffer) - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  buffer[size / sizeof(wchar_t) < 128 ? size / sizeof(wchar_t) : 127] = L'\0';
  return true;
}

}  // namespace

int GetIeMajorVersion() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  wchar_t version[128] = {};
  if (!ReadText(key, L"Version", version)) {
    RegCloseKey(key);
    return 0;
  }
  int major = MajorNumber(version);
  // IE 10 and later keep "9.1x..." in "Version" and the true one in "svcVersion".
  const wchar_t* dot = wcschr(version, L'.');
  if (major >= 9 && dot && dot[1] != L'0') {
    wchar_t service[128] = {};
    if (ReadText(key, L"svcVersion", service)) major = MajorNumber(service);
  }
  RegCloseKey(key);
  return major >= 6 ? major : 0;
}

int GetOsClass() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) return 0;
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion <= 4) return 0;
  if (version.dwMajorVersion == 5) return 1;
  if (version.dwMajorVersion == 6 && version.dwMinorVersion <= 1) return 2;
  return 3;
}
