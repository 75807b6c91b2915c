#include "AppSettings.h"

namespace {

// A stored REG_DWORD into `field`; a missing value or one of another type keeps the field.
void ReadDword(HKEY key, const wchar_t* name, int& field) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value)
    field = static_cast<int>(value);
}

}  // namespace

LSTATUS OpenSettingsKey(bool write, HKEY* key) {
  *key = nullptr;
  if (!write) return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kToolSettingsKey, 0, KEY_READ | kSettingsView, key);
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, kToolSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_READ | KEY_WRITE | kSettingsView, nullptr, key, nullptr);
}

int ReadSettings(AppSettings& settings) {
  settings = AppSettings{};
  HKEY key = nullptr;
  if (OpenSettingsKey(false, &key) != ERROR_SUCCESS) return 0;
  ReadDword(key, kUpdateAppValue, settings.updateApp);
  ReadDword(key, kUpdateHourValue, settings.updateHour);
  ReadDword(key, kUpdateMinuteValue, settings.updateMinute);
  ReadDword(key, kUpdateControlValue, settings.updateControl);
  ReadDword(key, kUpdateNoticeValue, settings.updateNotice);
  ReadDword(key, kAutoNotifyValue, settings.autoNotify);
  ReadDword(key, kAutoStartValue, settings.autoStart);
  ReadDword(key, kInfoFlagValue, settings.infoFlag);
  RegCloseKey(key);
  return 1;
}
