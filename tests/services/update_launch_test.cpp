#include <gtest/gtest.h>
#include <windows.h>

#include <sys/stat.h>

#include <filesystem>

#include "demo_center.h"
#include "layer/paths.h"
#include "prefix_fixture.h"
#include "ShellOpen.h"
#include "UpdateLaunch.h"

namespace {

std::string TempFile(const wchar_t* name) {
  wchar_t temp[1024] = {};
  GetTempPathW(1024, temp);
  return layer::ToLinuxPath(std::wstring(temp) + name).value_or("");
}

std::string Linux(const std::wstring& path) { return layer::ToLinuxPath(path).value_or(""); }

std::string Fixture() { return ReadWholeFile(TAVRIN_TEST_SOURCE_DIR "/tests/fixtures/updater/record-args.sh"); }

// Where the fixture writes the arguments it was started with.
std::string RecordedArgs() { return tavrin::test::Prefix() + "/updater.args"; }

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

// The address plays no part: an accepted offer of an unusable one still closes the program.
TEST(UpdateLaunch, OfferOnlyANewerVersion) {
  const struct {
    const wchar_t* server;
    bool offered;
  } cases[] = {
      {L"2.0.1.10", true}, {L"2.0.1.6", true}, {L"V2,0,1,6", true}, {L"3", true},
      {L"2.0.1.5", false}, {L"2.0.1.4", false}, {L"0", false},      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUpdateOffer(L"2.0.1.5", c.server), c.offered) << c.server;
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

TEST(UpdateLaunch, ThreadStartsTheUpdaterWithItsTwoArgumentsFromAPrivateFolder) {
  UpdaterLaunchJob job{nullptr, IDR_UPDATER_EXE, "http://127.0.0.1/update/VRNQTavrin.exe",
                       "C:\\Program Files (x86)\\VRNQTavrin\\VRNQTavrin.exe"};
  EXPECT_EQ(UpdaterLaunchThread(&job), 0u);  // returns once the started program has ended
  std::string updater = Linux(PrivateTempPath(L"UpdateTool.exe"));
  EXPECT_EQ(ReadWholeFile(updater), Fixture());
  EXPECT_EQ(ReadWholeFile(RecordedArgs()), job.url + "\n" + job.exePath + "\n");
  struct stat folder {};
  ASSERT_EQ(stat(std::filesystem::path(updater).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // Without a plain http(s) URL nothing is written or started.
  for (const char* url : {"", "file:///C:/evil.exe", "ftp://h/x.exe", "http://h/x.exe\" -evil"}) {
    SCOPED_TRACE(url);
    std::filesystem::remove(updater);
    job.url = url;
    EXPECT_EQ(UpdaterLaunchThread(&job), 0u);
    EXPECT_FALSE(std::filesystem::exists(updater));
  }
}

// A written-out file starts only from a private folder and only while its bytes are the resource's: the
// bytes checked are the bytes that run, also when another file is renamed over the path after the check or
// the file is rewritten in place.
TEST(UpdateLaunch, CheckedOpenStartsOnlyTheResourcesBytesFromAPrivateFolder) {
  std::wstring privateFile = PrivateTempPath(L"run.exe");
  std::wstring sharedFolder = L"C:\\Users\\Public\\";
  std::filesystem::create_directories(Linux(sharedFolder));
  ASSERT_EQ(chmod(Linux(sharedFolder).c_str(), 0755), 0);
  const std::string swapped = "#!/bin/sh\necho swapped > \"$TAVRIN_PREFIX/updater.args\"\n";
  enum class After { Nothing, Renamed, Rewritten };  // what another process does once the check has read
  const struct {
    const char* what;
    std::wstring file;
    std::string bytes;
    After after;
    bool started;
  } cases[] = {
      {"the resource in the private folder", privateFile, Fixture(), After::Nothing, true},
      {"changed after it was written", privateFile, Fixture() + "# more\n", After::Nothing, false},
      {"in a folder others may open", sharedFolder + L"run.exe", Fixture(), After::Nothing, false},
      {"replaced after the check", privateFile, Fixture(), After::Renamed, true},
      {"rewritten in place after the check", privateFile, Fixture(), After::Rewritten, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(Linux(c.file), c.bytes);
    std::filesystem::remove(RecordedArgs());
    auto check = [&c, &swapped](HANDLE file) {
      bool same = MatchesBinResource(file, IDR_UPDATER_EXE);
      std::string path = Linux(c.file);
      if (c.after == After::Renamed) {
        WriteWholeFile(path + ".new", swapped);
        chmod((path + ".new").c_str(), 0700);
        std::filesystem::rename(path + ".new", path);
      } else if (c.after == After::Rewritten) {
        WriteWholeFile(path, swapped);  // O_TRUNC, then the other bytes
      }
      return same;
    };
    EXPECT_EQ(OpenCheckedAndWait(c.file, L"a", check), c.started);
    EXPECT_EQ(ReadWholeFile(RecordedArgs()), c.started ? "a\n" : "");
  }
}
