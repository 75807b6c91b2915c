// The user's settings of the main program and the registry values behind them. They live under the
// system's key (OpenSettingsKey); there is no configuration file.
#pragma once

#include <windows.h>

#include "DeploymentSettings.h"

// Value names, each a REG_DWORD.
constexpr wchar_t kUpdateAppValue[] = L"UpdateApp";
constexpr wchar_t kUpdateControlValue[] = L"UpdateControl";
constexpr wchar_t kUpdateNoticeValue[] = L"UpdateNotice";
constexpr wchar_t kAutoNotifyValue[] = L"AutoNotify";
constexpr wchar_t kAutoStartValue[] = L"AutoStart";
constexpr wchar_t kUpdateHourValue[] = L"UpdateHour";
constexpr wchar_t kUpdateMinuteValue[] = L"UpdateMinute";
constexpr wchar_t kInfoFlagValue[] = L"infoflag";
constexpr wchar_t kNoticeResetFlagValue[] = L"NoticeResetFlag";

// The eight settings, in this order, with their defaults.
struct AppSettings {
  int updateApp = 1;      // 1: look for a new version at start-up; 0: once a day at updateHour:updateMinute
  int updateControl = 1;  // not 0: tool updates are installed in the background; 0: the user is told
  int updateNotice = 0;   // not 0: poll the notices every 15 minutes
  int autoNotify = 0;     // not 0: show polled new notices in pop-up windows
  int autoStart = 1;      // 1: start the program at logon; any other value: no autostart
  int updateHour = 0;     // hour of the daily check, 0 to 23
  int updateMinute = 0;   // minute of the daily check, 0 to 59
  int infoFlag = 0;       // 1 once the usage report was sent
};

// Sets `settings` to the defaults, then reads the stored values over them in the order "UpdateApp",
// "UpdateHour", "UpdateMinute", "UpdateControl", "UpdateNotice", "AutoNotify", "AutoStart", "infoflag".
// Only a 4-byte REG_DWORD replaces its field; values are taken as stored (an hour of 30 stays 30).
// Returns 1 when the key was opened, 0 when it could not be (the defaults stay).
int ReadSettings(AppSettings& settings);

// Once per machine: while "NoticeResetFlag" cannot be read, writes it as 1, then "UpdateNotice" 0, then
// "AutoNotify" 0 (a failed write ends the chain). Later changes by the user stay.
void MigrateNoticeSettings();
