/*
 * Loads the eight settings from the key OpenSettingsKey opens, and resets the two notice settings
 * once. ReadSettings opens the key with false and keeps each default unless a 4-byte REG_DWORD is
 * stored. MigrateNoticeSettings opens it with true and uses NoticeResetFlag as the marker that the
 * reset has run.
 */
#include "AppSettings.h"

namespace {

// A stored REG_DWORD into `field`; a missing value or one of another type keeps the field.
void ReadDword(HKEY key, const wchar_t* name, int& field) {
  DWORD type = 0, value = 0, size = sizeof value;
  // Type and size are both checked, so a REG_SZ "5" or a value of another length leaves the field
  // as it was.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value)
    field = static_cast<int>(value);
}

}  // namespace

int ReadSettings(AppSettings& settings) {
  // Defaults are set first, so a failed open still leaves a complete set.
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

void MigrateNoticeSettings() {
  HKEY key = nullptr;
  if (OpenSettingsKey(true, &key) != ERROR_SUCCESS) return;
  DWORD flag = 0, size = sizeof flag;
  // Any read failure, not only a missing value, starts the reset. The flag's type and content are
  // never looked at, so any stored value counts as done.
  if (RegQueryValueExW(key, kNoticeResetFlagValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(&flag), &size) !=
      ERROR_SUCCESS) {
    const DWORD one = 1, zero = 0;
    auto write = [key](const wchar_t* name, const DWORD& value) {
      return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
             ERROR_SUCCESS;
    };
    // The flag is written first, so the reset is not repeated even if a later write fails.
    if (write(kNoticeResetFlagValue, one) && write(kUpdateNoticeValue, zero)) write(kAutoNotifyValue, zero);
  }
  RegCloseKey(key);
}
