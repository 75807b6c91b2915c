// Internet Explorer's major version from the registry of a temporary prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Utils.h"
#include "prefix_fixture.h"

namespace {

// The registry key of the test prefix where the tests write Version and svcVersion.
const wchar_t kIeKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";

// Creates the key if it is missing and writes a REG_SZ value whose size includes the terminating
// zero. A failed ASSERT here returns only from this helper, not from the calling test.
void SetText(const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kIeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(GetIeMajorVersion, ZeroWithoutTheKeyOrTheValue) {
  EXPECT_EQ(GetIeMajorVersion(), 0);
  SetText(L"svcVersion", L"11.1.19041.0");
  EXPECT_EQ(GetIeMajorVersion(), 0) << "\"Version\" is missing";
}

// A Version of 9.10 or 9.11 takes its major number from svcVersion, 9.0 keeps 9, and 9.11 without
// svcVersion stays 9. Texts such as 5.00.3700, x.1 and the empty text give 0.
TEST(GetIeMajorVersion, TableOfVersionTexts) {
  const struct {
    const wchar_t *version, *service;  // service null: no "svcVersion"
    int major;
  } cases[] = {
      {L"8.0.7601.17514", nullptr, 8},
      {L"9.0.8112.16421", L"11.0.1", 9},  // 9.0 does not look at svcVersion
      {L"9.11.19041.0", L"11.1.19041.0", 11},
      {L"9.10.9200.16384", L"10.0.9200.16384", 10},
      {L"9.11.19041.0", nullptr, 9},
      {L"5.00.3700", nullptr, 0},
      {L"11", nullptr, 11},
      {L"x.1", nullptr, 0},
      {L"", nullptr, 0},
  };
  for (const auto& c : cases) {
    // The key is deleted each round so that no svcVersion is left over from an earlier case.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kIeKey);
    SetText(L"Version", c.version);
    if (c.service) SetText(L"svcVersion", c.service);
    EXPECT_EQ(GetIeMajorVersion(), c.major) << "Version " << c.version;
  }
}

// 1000 digits exceed the read buffer and give 0, while 126 digits still fit and are expected to
// give 999999999.
TEST(GetIeMajorVersion, LongAndNonTextValuesAreReadSafely) {
  SetText(L"Version", std::wstring(1000, L'9'));
  EXPECT_EQ(GetIeMajorVersion(), 0) << "a text longer than the buffer cannot be read";
  SetText(L"Version", std::wstring(126, L'9'));
  EXPECT_EQ(GetIeMajorVersion(), 999999999) << "the longest text that fits";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIeKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // The same value written as a REG_DWORD is not read as version text and yields 0.
  DWORD eleven = 11;
  ASSERT_EQ(RegSetValueExW(key, L"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&eleven), sizeof eleven),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(GetIeMajorVersion(), 0) << "a number is no version text";
}

}  // namespace

namespace {

// Key holding Windows NT version values, written into the prefix's registry by SetNtValue.
const wchar_t kNtKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Creates the key if needed and writes a value of any type with the given byte size.
void SetNtValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNtKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(GetOsClass, FromTheVersionThePrefixNames) {
  EXPECT_EQ(GetOsClass(), 3) << "a prefix that names no version is a Windows 10";
  const struct {
    const wchar_t* currentVersion;  // "CurrentVersion" text, used without the number values
    int osClass;
  } cases[] = {{L"4.0", 0}, {L"5.1", 1}, {L"6.0", 2}, {L"6.1", 2}, {L"6.2", 3}, {L"6.3", 3}, {L"7.0", 3}};
  for (const auto& c : cases) {
    SetNtValue(L"CurrentVersion", REG_SZ, c.currentVersion,
               static_cast<DWORD>((wcslen(c.currentVersion) + 1) * sizeof(wchar_t)));
    EXPECT_EQ(GetOsClass(), c.osClass) << "CurrentVersion " << c.currentVersion;
  }
  DWORD ten = 10, zero = 0;  // Windows 10 names its version in two numbers; they win over the text
  SetNtValue(L"CurrentMajorVersionNumber", REG_DWORD, &ten, sizeof(ten));
  SetNtValue(L"CurrentMinorVersionNumber", REG_DWORD, &zero, sizeof(zero));
  EXPECT_EQ(GetOsClass(), 3);
  // With the two numbers set, GetVersionExW reports major version 10 and a workstation product. A
  // structure size of 3 matches neither version structure, so that call fails.
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
  info.dwOSVersionInfoSize = 3;
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
}

}  // namespace
