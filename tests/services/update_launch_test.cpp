#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "demo_center.h"
#include "layer/paths.h"
#include "prefix_fixture.h"
#include "UpdateLaunch.h"

namespace {

std::string TempFile(const wchar_t* name) {
  wchar_t temp[1024] = {};
  GetTempPathW(1024, temp);
  return layer::ToLinuxPath(std::wstring(temp) + name).value_or("");
}

std::string Fixture() { return ReadWholeFile(TAVRIN_TEST_SOURCE_DIR "/tests/fixtures/updater/record-args.sh"); }

}  // namespace

TEST(UpdateLaunch, SoftVersionReplies) {
  const struct {
    const char* reply;
    bool parsed;
    const wchar_t* version;
    const wchar_t* url;
  } cases[] = {
      {R"({"version":"2.0.1.6","url":" \t http://h/x.exe \r\n","releaseDate":"x"})", true, L"2.0.1.6",
       L"http://h/x.exe"},
      {R"({"url":"http://h/y"})", true, L"", L"http://h/y"},
      {R"({})", true, L"", L""},
      {R"({"version":2.1,"url":"http://h/x"})", false, L"old", L"old"},
      {R"({"version":"2","url":["http://h/x"]})", false, L"old", L"old"},
      {R"(["2.0.1.6"])", false, L"old", L"old"},
      {"<html>500</html>", false, L"old", L"old"},
      {"", false, L"old", L"old"},
  };
  for (const auto& c : cases) {
    std::wstring version = L"old", url = L"old";
    EXPECT_EQ(ParseSoftVersion(c.reply, version, url), c.parsed) << c.reply;
    EXPECT_EQ(version, c.version) << c.reply;
    EXPECT_EQ(url, c.url) << c.reply;
  }
}

TEST(UpdateLaunch, CommandLineKeepsAPathWithBlanksAsOneArgument) {
  std::wstring line = L"UpdateTool.exe " + UpdaterCommandLine("http://h/x.exe", "C:\\Program Files\\X\\VRNQTavrin.exe");
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(argv[1], L"http://h/x.exe");
  EXPECT_STREQ(argv[2], L"C:\\Program Files\\X\\VRNQTavrin.exe");
  LocalFree(argv);
}

TEST(UpdateLaunch, ExtractWritesTheWholeResource) {
  ASSERT_NE(ExtractBinResource(L"a.bin", IDR_UPDATER_EXE), 0);
  EXPECT_EQ(ReadWholeFile(TempFile(L"a.bin")), Fixture());
  EXPECT_EQ(ExtractBinResource(L"", IDR_UPDATER_EXE), 0);
  EXPECT_EQ(ExtractBinResource(L"b.bin", 999), 0);
  EXPECT_FALSE(std::filesystem::exists(TempFile(L"b.bin")));
  // A folder in the way: nothing is written, and the caller hears of it.
  std::filesystem::create_directories(TempFile(L"c.bin"));
  EXPECT_EQ(ExtractBinResource(L"c.bin", IDR_UPDATER_EXE), 0);
}

TEST(UpdateLaunch, ThreadStartsTheUpdaterWithItsTwoArguments) {
  UpdaterLaunchJob job{nullptr, IDR_UPDATER_EXE, "http://127.0.0.1/update/VRNQTavrin.exe",
                       "C:\\Program Files (x86)\\VRNQTavrin\\VRNQTavrin.exe"};
  EXPECT_EQ(UpdaterLaunchThread(&job), 0u);  // returns once the started program has ended
  EXPECT_EQ(ReadWholeFile(TempFile(L"UpdateTool.exe")), Fixture());
  EXPECT_EQ(ReadWholeFile(TempFile(L"UpdateTool.exe.args")), job.url + "\n" + job.exePath + "\n");

  // Without a URL nothing is written or started.
  std::filesystem::remove(TempFile(L"UpdateTool.exe"));
  job.url.clear();
  EXPECT_EQ(UpdaterLaunchThread(&job), 0u);
  EXPECT_FALSE(std::filesystem::exists(TempFile(L"UpdateTool.exe")));
}
