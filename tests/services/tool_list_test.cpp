// The software manager's records: the "driver" parser, the download-name rule and the installed-version
// probes over the prefix's Uninstall entries (HKLM's 32-bit view) and files.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "ToolList.h"
#include "layer/paths.h"
#include "prefix_fixture.h"

namespace {

TEST(ParseToolRecords, ReadsTrimsAndSkipsElementsOfTheWrongKind) {
  std::vector<ToolInfo> records(1);
  // Text that is not JSON, and a top-level array, both fail; the preset single record shows that a
  // failed parse leaves the list as it was.
  EXPECT_FALSE(ParseToolRecords("not json", records));
  EXPECT_FALSE(ParseToolRecords("[1,2]", records));
  EXPECT_EQ(records.size(), 1u) << "a bad reply leaves the records";

  // Six elements: the first has padded strings, a fractional size, a boolean and a null. Three are
  // of the wrong kind (a numeric name, a string size, a bare number) and are skipped. The last two
  // have a false size, an empty filename, a given filename and an oversized size.
  const char reply[] =
      R"({"data":[)"
      R"({"name":"甲","version":"1.2","uploadurl":" http://h/a b.exe\t","csp":" EnterSafe ePass3003 CSP for PELVANORTH v1.0 ",)"
      R"("vid":" 096E","pid":"0703\r\n","thesize":6.9,"firm":true,"type":null},)"
      R"({"name":2},)"
      R"({"name":"bad size","thesize":"6"},)"
      R"(7,)"
      R"({"name":"gm","csp":"EnterSafe ePass3000GM For Pelvanorth CSP v1.0","thesize":false,"filename":""},)"
      R"({"name":"own","csp":"EnterSafe ePass3000GM For Pelvanorth CSP v1.0","filename":"mine.exe","thesize":1e30}]})";
  ASSERT_TRUE(ParseToolRecords(reply, records));
  // Only the three well-formed objects survive, in their order in the reply.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, L"甲");
  // uploadurl, csp, vid and pid all lose their outer blanks, tabs and line ends, while the inner
  // blank of the URL stays.
  EXPECT_EQ(records[0].uploadurl, L"http://h/a b.exe");
  EXPECT_EQ(records[0].csp, kCspEpass3003);
  EXPECT_EQ(records[0].vid + records[0].pid, L"096E0703");
  // A JSON true is kept as the text "true", and a null type becomes empty.
  EXPECT_EQ(records[0].firm, L"true");
  EXPECT_EQ(records[0].type, L"");
  // The size 6.9 is cut to 6, not rounded.
  EXPECT_EQ(records[0].thesize, 6);
  // With no filename given, each record takes the download name tied to its csp; an empty filename
  // is treated the same way.
  EXPECT_EQ(records[0].filename, L"Pelvanorth_certd3003.exe");
  EXPECT_EQ(records[1].filename, L"certd3kGM_Pelvanorth.exe");
  // A false size reads as 0, and 1e30 is clamped to INT_MAX rather than overflowing.
  EXPECT_EQ(records[1].thesize, 0);
  EXPECT_EQ(records[2].filename, L"mine.exe");
  EXPECT_EQ(records[2].thesize, INT_MAX);

  // A JSON object without "data" still parses, and clears the list instead of keeping the old
  // records.
  ASSERT_TRUE(ParseToolRecords(R"({"other":1})", records));
  EXPECT_TRUE(records.empty()) << "a reply without data empties the list";
}

TEST(ParseToolRecords, OnlyTheFirstElementsOfALongListAreRead) {
  std::string reply = R"({"data":[7,)";  // an element skipped still counts
  for (unsigned i = 1; i < kMaxToolRecords + 5; ++i) reply += R"({"name":")" + std::to_string(i) + R"("},)";
  // Turns the trailing comma into the array's closing bracket.
  reply.back() = ']';
  reply += "}";
  std::vector<ToolInfo> records;
  ASSERT_TRUE(ParseToolRecords(reply, records));
  // Only the first kMaxToolRecords elements are read; the leading 7 takes one slot, so the names 1
  // through kMaxToolRecords-1 remain.
  ASSERT_EQ(records.size(), kMaxToolRecords - 1);
  EXPECT_EQ(records.back().name, std::to_wstring(kMaxToolRecords - 1));
}

// Only an http or https URL (the scheme in any case) yields a name, and only when the last segment
// is a plain name. A trailing slash, no path, other schemes, a bare name, backslashes, "..", a
// drive colon, a query, a fragment or a control character all give empty.
TEST(ToolFileName, OnlyAPlainNameBehindTheLastSlash) {
  struct Case {
    const wchar_t* url;
    const wchar_t* name;
  } cases[] = {
      {L"https://h:1/download/tools/ePass3000GM Pelvanorth Setup.exe", L"ePass3000GM Pelvanorth Setup.exe"},
      {L"HTTP://h/x.exe", L"x.exe"},
      {L"https://h/dir/", L""},
      {L"https://h", L""},
      {L"ftp://h/x.exe", L""},
      {L"file:///etc/passwd", L""},
      {L"x.exe", L""},
      {L"https://h/a\\..\\..\\x.exe", L""},
      {L"https://h/..", L""},
      {L"https://h/C:x.exe", L""},
      {L"https://h/get?file=x.exe", L""},
      {L"https://h/x.exe#frag", L""},
      {L"https://h/x\x01.exe", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolFileName(c.url), c.name) << c.url;
}

// The full hive with WOW6432Node, the short hive in mixed case, a path under SOFTWARE,
// Uninstall\name and the bare name all reduce to the same lower-case path under SOFTWARE, without
// the hive or WOW6432Node.
TEST(UninstallKeyOf, EveryFormOpensTheSameEntry) {
  const std::wstring entry = L"software\\microsoft\\windows\\currentversion\\uninstall\\epass3003-pelvanorth";
  for (const wchar_t* form : {
           L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ePass3003-Pelvanorth",
           L"hklm\\software\\wow6432NODE\\microsoft\\windows\\currentversion\\uninstall\\EPASS3003-PELVANORTH",
           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ePass3003-Pelvanorth",
           L"Uninstall\\ePass3003-Pelvanorth",
           L"ePass3003-Pelvanorth",
       })
    EXPECT_EQ(UninstallKeyOf(form), entry) << form;
}

class ToolProbe : public ::testing::Test {
 protected:
  // An Uninstall entry in HKLM's 32-bit view with the given values (null: left out).
  static void Entry(const wchar_t* name, const wchar_t* uninstall, const wchar_t* version, const wchar_t* icon) {
    HKEY key = nullptr;
    std::wstring path = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name;
    // KEY_WOW64_32KEY places the entry in the 32-bit view, which is the view GetUninstallInfo
    // reads.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // Each value is written only when its text is given; the byte count includes the terminating
    // null, as REG_SZ expects.
    for (auto [value, text] : {std::pair{L"UninstallString", uninstall}, std::pair{L"DisplayVersion", version},
                               std::pair{L"DisplayIcon", icon}}) {
      if (text)
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }
  // This test program (file version 2.0.1.5) copied to a Windows path.
  static std::wstring Program(const std::wstring& windowsPath) {
    WCHAR self[1024] = {};
    GetModuleFileNameW(nullptr, self, 1024);
    // The folder is everything before the last backslash. CreateDirectoryW makes only that one
    // level, so its parent must already exist.
    std::wstring folder = windowsPath.substr(0, windowsPath.rfind(L'\\'));
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(self, windowsPath.c_str(), FALSE));
    return windowsPath;
  }
};

TEST_F(ToolProbe, UninstallEntryGivesPathAndVersion) {
  std::wstring uninstaller = Program(L"C:\\Tool\\uninst.exe");
  // DisplayVersion wins when present; otherwise the version is read from the program that
  // DisplayIcon or UninstallString names. An icon that is not an .exe leaves the version empty
  // even with a usable UninstallString.
  Entry(L"WithVersion", L"\"C:\\Tool\\uninst.exe\"", L"1.0.14.1208", nullptr);
  Entry(L"IconOnly", L"C:\\Tool\\uninst.exe", nullptr, L"\"C:\\Tool\\uninst.exe\"");
  Entry(L"IconWithIndex", L"\"C:\\Tool\\uninst.exe\"", nullptr, L"C:\\Tool\\uninst.exe,0");
  Entry(L"Neither", L"C:\\Tool\\uninst.exe", nullptr, nullptr);
  Entry(L"IconNotExe", L"C:\\Tool\\uninst.exe", nullptr, L"C:\\Tool\\tool.ico");
  Entry(L"VersionOnly", nullptr, L"3.0", nullptr);
  struct Case {
    const wchar_t* key;
    const wchar_t* path;
    const wchar_t* version;
  } cases[] = {
      {L"WithVersion", L"C:\\Tool\\uninst.exe", L"1.0.14.1208"},
      {L"IconOnly", L"C:\\Tool\\uninst.exe", L"2.0.1.5"},
      {L"IconWithIndex", L"C:\\Tool\\uninst.exe", L"2.0.1.5"},  // through UninstallString
      {L"Neither", L"C:\\Tool\\uninst.exe", L"2.0.1.5"},
      {L"IconNotExe", L"C:\\Tool\\uninst.exe", L""},
      {L"VersionOnly", L"", L"3.0"},
  };
  for (const auto& c : cases) {
    // Presetting "stale" proves that each output is overwritten, also with empty text.
    std::wstring path = L"stale", version = L"stale";
    // An existing entry returns 1 even when its path or version comes out empty; the path is the
    // UninstallString with its quotes removed.
    EXPECT_EQ(GetUninstallInfo(c.key, path, version), 1) << c.key;
    EXPECT_EQ(path, c.path) << c.key;
    EXPECT_EQ(version, c.version) << c.key;
  }
  std::wstring path, version;
  EXPECT_EQ(GetUninstallInfo(L"Missing", path, version), 0);
  // The 64-bit view's entry is not the one the probe reads.
  HKEY key = nullptr;
  // The same name exists only in the 64-bit view, so the 32-bit probe still reports it missing.
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Only64", 0, nullptr,
                  0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(GetUninstallInfo(L"Only64", path, version), 0);
}

TEST_F(ToolProbe, ProbesByCsp) {
  ToolInfo mw;
  mw.csp = kCspMwFingerKey;
  std::wstring path, version;
  // With neither the folder nor the entry present, the probe finds nothing.
  EXPECT_EQ(ProbeTool(mw, path, version), 0);
  std::wstring folder = L"C:\\Program Files (x86)\\mingwah_fg\\";
  Program(folder + L"Uninstall.exe");
  EXPECT_EQ(ProbeTool(mw, path, version), 0) << "the uninstaller alone is not the tool";
  // The uninstaller's path is reported even though the result is 0.
  EXPECT_EQ(path, folder + L"Uninstall.exe");
  Program(folder + L"MWkeyTool.exe");
  // Once the tool's own executable sits beside the uninstaller, the probe succeeds and reads that
  // copy's file version.
  EXPECT_EQ(ProbeTool(mw, path, version), 1);
  EXPECT_EQ(version, L"2.0.1.5");

  ToolInfo gm;
  gm.csp = kCspEpass3000Gm;
  gm.reisterurl = L"ignored";
  // An entry whose name differs by '_' for '-' and whose uninstaller is missing leaves the result
  // at 0; the entry with '-' pointing at an existing program gives 1.
  Entry(L"ePass3000GM-4FE7-A218-48BDAE051E2B_Pelvanorth", L"C:\\gone.exe", L"1", nullptr);
  EXPECT_EQ(ProbeTool(gm, path, version), 0) << "an uninstaller that is not there";
  Program(L"C:\\GM\\uninst.exe");
  Entry(L"ePass3000GM-4FE7-A218-48BDAE051E2B-Pelvanorth", L"C:\\GM\\uninst.exe", L"1.1.20.1015", nullptr);
  EXPECT_EQ(ProbeTool(gm, path, version), 1);
  EXPECT_EQ(path, L"C:\\GM\\uninst.exe");
  EXPECT_EQ(version, L"1.1.20.1015");

  ToolInfo other;
  // With no csp set, reisterurl names the entry in its full HKLM WOW6432Node form, the form the
  // UninstallKeyOf test shows maps to the entry made above.
  other.reisterurl = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                     L"ePass3000GM-4FE7-A218-48BDAE051E2B-Pelvanorth";
  EXPECT_EQ(ProbeTool(other, path, version), 1);
}

TEST(InstallFolderOf, UpToTheLastBackslash) {
  EXPECT_EQ(InstallFolderOf(L"C:\\Program Files (x86)\\Tool\\uninst.exe"), L"C:\\Program Files (x86)\\Tool");
  EXPECT_EQ(InstallFolderOf(L"uninst.exe"), L"");
  // A path with no backslash, or one only at the start, has no folder.
  EXPECT_EQ(InstallFolderOf(L"\\uninst.exe"), L"");
  EXPECT_EQ(InstallFolderOf(L""), L"");
  // A path of 260 characters also gives empty, although its folder would be C:.
  EXPECT_EQ(InstallFolderOf(L"C:\\" + std::wstring(257, L'a')), L"");
}

}  // namespace

// The tool-job hand-shake: ends signalled before a wait count, each one; an event that cannot be waited
// on ends the wait.
TEST(ToolJobsDone, EndsSignalledBeforeTheWaitAreNotMerged) {
  HANDLE saved = g_toolJobDone;
  // The global event is swapped for a fresh manual-reset, unsignalled event and restored at the
  // end.
  g_toolJobDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The counter is never reset, so every expectation is relative to this baseline.
  long before = ToolJobsDone();
  SignalToolJobDone();
  SignalToolJobDone();
  EXPECT_EQ(ToolJobsDone(), before + 2);
  // The count is already reached, so the wait returns true at once.
  EXPECT_TRUE(WaitToolJobsDone(before + 2));
  // Signalled from another thread while this one waits.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD {
        SignalToolJobDone();
        return 0;
      },
      nullptr, 0, nullptr);
  EXPECT_TRUE(WaitToolJobsDone(before + 3));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(g_toolJobDone);
  g_toolJobDone = nullptr;
  // With no event to wait on, the wait returns false rather than blocking.
  EXPECT_FALSE(WaitToolJobsDone(before + 4));
  g_toolJobDone = saved;
}
