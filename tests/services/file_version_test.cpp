// The file version text of this test program, which carries a version record, and of files without one.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "FileVersion.h"
#include "prefix_fixture.h"

namespace {

// A failed call copies 0 characters and gives an empty path, which the test's ASSERT catches.
std::wstring OwnPath() {
  wchar_t path[1024] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  return std::wstring(path, n);
}

TEST(GetFileVersionText, FourNumbersOfTheFixedFileVersion) {
  const std::wstring self = OwnPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(GetFileVersionText(self.c_str()), L"2.0.1.5");
  // The same path wrapped in double quotes must give the same version.
  EXPECT_EQ(GetFileVersionText((L"\"" + self + L"\"").c_str()), L"2.0.1.5") << "quotes are removed";
}

TEST(GetFileVersionText, EmptyWithoutAVersionRecord) {
  EXPECT_EQ(GetFileVersionText(nullptr), L"");
  EXPECT_EQ(GetFileVersionText(L""), L"");
  EXPECT_EQ(GetFileVersionText(L"C:\\no\\such\\file.exe"), L"");
  // The file written to the prefix's drive_c folder is then named C:\plain.exe in the call below.
  const std::string plain = tavrin::test::Prefix() + "/drive_c/plain.exe";
  // Starts with "MZ" but holds no version record.
  std::ofstream(plain, std::ios::binary) << "MZ not a program with a version";
  EXPECT_EQ(GetFileVersionText(L"C:\\plain.exe"), L"");
}

}  // namespace
