// Internet Explorer's major version from the registry of a temporary prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Utils.h"
#include "prefix_fixture.h"

namespace {

const wchar_t kIeKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";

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
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kIeKey);
    SetText(L"Version", c.version);
    if (c.service) SetText(L"svcVersion", c.service);
    EXPECT_EQ(GetIeMajorVersion(), c.major) << "Version " << c.version;
  }
}

TEST(GetIeMajorVersion, LongAndNonTextValuesAreReadSafely) {
  SetText(L"Version", std::wstring(1000, L'9'));
  EXPECT_EQ(GetIeMajorVersion(), 0) << "a text longer than the buffer cannot be read";
  SetText(L"Version", std::wstring(126, L'9'));
  EXPECT_EQ(GetIeMajorVersion(), 999999999) << "the longest text that fits";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIeKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD eleven = 11;
  ASSERT_EQ(RegSetValueExW(key, L"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&eleven), sizeof eleven),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(GetIeMajorVersion(), 0) << "a number is no version text";
}

}  // namespace
