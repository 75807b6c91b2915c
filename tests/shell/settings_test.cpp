// The settings record read from the registry: defaults, stored values, values of the wrong type or view.
#include <gtest/gtest.h>

#include <string>

#include "AppSettings.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

// Creates the tool settings key in HKLM when missing and writes one value through the given
// registry view. The ASSERTs end only this helper, and the calling test fails.
void SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size, REGSAM view = kSettingsView) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kToolSettingsKey, 0, nullptr, 0, KEY_WRITE | view, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetDword(const wchar_t* name, DWORD value, REGSAM view = kSettingsView) {
  SetValue(name, REG_DWORD, &value, sizeof value, view);
}

// Every field set to 7, so the tests prove that ReadSettings overwrites each field, even when it
// gives 0.
AppSettings Garbage() { return AppSettings{7, 7, 7, 7, 7, 7, 7, 7}; }

void ExpectDefaults(const AppSettings& s) {
  EXPECT_EQ(s.updateApp, 1);
  EXPECT_EQ(s.updateControl, 1);
  EXPECT_EQ(s.updateNotice, 0);
  EXPECT_EQ(s.autoNotify, 0);
  EXPECT_EQ(s.autoStart, 1);
  EXPECT_EQ(s.updateHour, 0);
  EXPECT_EQ(s.updateMinute, 0);
  EXPECT_EQ(s.infoFlag, 0);
}

// A missing key still resets every field to its default, yet gives 0.
TEST(SettingsRecord, MissingKeyGivesDefaultsAndZero) {
  AppSettings s = Garbage();
  EXPECT_EQ(ReadSettings(s), 0);
  ExpectDefaults(s);
}

// A key holding only an unrelated value gives 1 and the defaults.
TEST(SettingsRecord, EmptyKeyGivesDefaultsAndOne) {
  SetDword(L"Unrelated", 7);
  AppSettings s = Garbage();
  EXPECT_EQ(ReadSettings(s), 1);
  ExpectDefaults(s);
}

// Stored DWORDs are copied with no range check. The fields are signed, so 0xFFFFFFFF reads as -1.
TEST(SettingsRecord, StoredValuesReplaceTheirFieldsAsStored) {
  SetDword(kUpdateAppValue, 0);
  SetDword(kUpdateControlValue, 0);
  SetDword(kUpdateNoticeValue, 1);
  SetDword(kAutoNotifyValue, 3);
  SetDword(kAutoStartValue, 2);
  SetDword(kUpdateHourValue, 30);        // out of range: kept as it is
  SetDword(kUpdateMinuteValue, 0xFFFFFFFF);
  SetDword(kInfoFlagValue, 1);
  AppSettings s;
  ASSERT_EQ(ReadSettings(s), 1);
  EXPECT_EQ(s.updateApp, 0);
  EXPECT_EQ(s.updateControl, 0);
  EXPECT_EQ(s.updateNotice, 1);
  EXPECT_EQ(s.autoNotify, 3);
  EXPECT_EQ(s.autoStart, 2);
  EXPECT_EQ(s.updateHour, 30);
  EXPECT_EQ(s.updateMinute, -1);
  EXPECT_EQ(s.infoFlag, 1);
}

// Each value of the wrong type or size leaves its field at the default. A value written through
// KEY_WOW64_64KEY is not seen, since reads go through kSettingsView.
TEST(SettingsRecord, OnlyDwordsOfTheSettingsViewCount) {
  const wchar_t text[] = L"0";
  SetValue(kUpdateAppValue, REG_SZ, text, sizeof text);                // a text "0" is no number
  const BYTE four[4] = {0, 0, 0, 0};
  SetValue(kAutoStartValue, REG_BINARY, four, sizeof four);          // 4 raw bytes are no DWORD
  const ULONGLONG wide = 5;
  SetValue(kUpdateControlValue, REG_QWORD, &wide, sizeof wide);
  const BYTE two[2] = {9, 0};
  SetValue(kUpdateHourValue, REG_DWORD, two, sizeof two);            // a short DWORD
  SetDword(kUpdateNoticeValue, 1, KEY_WOW64_64KEY);                  // the other view's key
  AppSettings s;
  ASSERT_EQ(ReadSettings(s), 1);
  ExpectDefaults(s);
}

}  // namespace
