// The software manager page against the demo centre: rows, download with resume, signature check,
// installer and uninstaller of the built demo tools, refused downloads and the update offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "ToolList.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

constexpr char kInstall[] = "3044", kPost[] = "post";
constexpr char kBox[] = "UIMessageBox";
// The data load and a download, signature check and installer of a sanitizer build on a busy machine.
constexpr int kSlow = 90000;
constexpr char kUninstallKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One "driver" record of the demo centre.
std::string Record(const std::string& name, const std::string& version, const std::string& file,
                   const std::string& entry, const std::string& csp = "Demo CSP") {
  return R"({"name":")" + name + R"(","version":")" + version + R"(","uploadurl":"{{base}}/download/tools/)" + file +
         R"(","reisterurl":")" + entry + R"(","csp":")" + csp + R"(","thesize":6})";
}

// A copy of the demo centre's data with its own driver list; the built tools are served first.
std::vector<std::string> CentreWith(const std::vector<std::string>& records) {
  namespace fs = std::filesystem;
  std::string data = tavrin::test::Prefix() + "/centre-data";
  fs::create_directories(data);
  for (const char* part : {"actions", "pki", "vouchers.json"})
    fs::copy(DemoCenter::Fixtures() + "/" + part, data + "/" + part, fs::copy_options::recursive);
  std::string list = "{\"data\":[";
  for (size_t i = 0; i < records.size(); ++i) list += (i ? "," : "") + records[i];
  WriteWholeFile(data + "/actions/driver.json", list + "]}");
  return {"--data", data, "--files", TAVRIN_CENTER_FILES};
}

std::vector<std::string> Rows() {
  std::vector<std::string> rows;
  std::istringstream in(UictlOut({"list", kMain, "list_toolmgr"}));
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

bool RowShows(size_t row, const std::string& text) {
  auto rows = Rows();
  return row < rows.size() && rows[row].find(text) != std::string::npos;
}

bool EntryExists(const std::string& entry) { return Reg({"query", kUninstallKey + entry, "/reg:32"}) == 0; }

// The failure box of a download, answered.
void ExpectDownloadFailed() {
  ASSERT_TRUE(BoxShown(kBox, kSlow));
  EXPECT_EQ(UictlOut({"text", kBox, "msgTitle"}), "下载提示");
  EXPECT_EQ(UictlOut({"text", kBox, "msgContent"}), "下载文件失败！");
  EXPECT_EQ(Uictl({"button", kBox, "确定"}), 0);
  EXPECT_EQ(Uictl({"wait", "gone", kBox}), 0);
}

size_t Downloads(const DemoCenter& centre, const std::string& file, std::string* range = nullptr) {
  size_t n = 0;
  for (const CenterLogLine& l : centre.Log()) {
    if (l.name != "tools/" + file) continue;
    ++n;
    if (range) *range = l.range;
  }
  return n;
}

std::unique_ptr<Process> StartOnToolPage(Demo& demo) {
  auto p = demo.StartMain();
  EXPECT_EQ(Uictl({"select", kMain, "tab_toolmgr"}), 0);
  return p;
}

// The start-up data load has asked for its last list ("help").
bool WaitForDataLoad(Demo& demo) {
  return WaitUntil([&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::find(a.begin(), a.end(), "help") != a.end();
  }, kSlow);
}

// An installed tool "Demo-Old" 2.0.1.5 that the centre offers as 2.0.1.10, with the UpdateControl given.
std::unique_ptr<Demo> OutdatedToolDemo(const char* updateControl) {
  EXPECT_EQ(Reg({"add", std::string(kUninstallKey) + "Demo-Old", "/v", "DisplayVersion", "/d", "2.0.1.5", "/f",
                 "/reg:32"}),
            0);
  auto demo = std::make_unique<Demo>(CentreWith({Record("旧版", "2.0.1.10", "Unsigned_Setup.exe", "Demo-Old")}));
  EXPECT_EQ(Reg({"add", kSettingsKey, "/v", "UpdateControl", "/t", "REG_DWORD", "/d", updateControl, "/f",
                 "/reg:32"}),
            0);
  return demo;
}

const std::string kNotInstalled = "<c #F00000>未安装</c> 安装 卸载", kInstalled = "<c #008000>已安装</c> 安装 卸载";

}  // namespace

TEST(ToolManager, ListsInstallsAndUninstallsTheDemoTools) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  auto p = StartOnToolPage(demo);
  // The records last one first, each with the server's version and the size of the file the centre serves.
  ASSERT_TRUE(WaitUntil([] { return Rows().size() == 3 && RowShows(2, "ePass3003"); }, kSlow)) << p->Output();
  auto kb = [](const char* file) {
    return std::to_string(std::filesystem::file_size(std::string(TAVRIN_CENTER_FILES "/tools/") + file) / 1024) + "KB ";
  };
  auto rows = Rows();
  EXPECT_EQ(rows[0], "指纹Key管理工具 3.2.0.5 " + kb("MWKeyTool_Setup.exe") + kNotInstalled);
  EXPECT_EQ(rows[1], "ePass3000GM驱动程序 1.1.20.1015 " + kb("ePass3000GM Pelvanorth Setup.exe") + kNotInstalled);
  EXPECT_EQ(rows[2], "ePass3003驱动程序 1.0.14.1208 " + kb("Pelvanorth_ePass3003_Setup.exe") + kNotInstalled);
  EXPECT_EQ(UictlOut({"state", kMain, "toolmgr_uninstall"}), "visible=1 enabled=0 selected=0 checked=0");
  // The key types of the list are kept in "drivers".
  std::string drivers;
  EXPECT_EQ(e2e::Run({BinPath("reg"), "query", kSettingsKey, "/v", "drivers", "/reg:32"}, &drivers), 0);
  EXPECT_NE(drivers.find("USB\\VID_096E&PID_0703#EnterSafe ePass3003 CSP for PELVANORTH v1.0#PelvanorthCsp11_3003.dll;"
                         "USB\\VID_096E&PID_0811#EnterSafe ePass3000GM For Pelvanorth CSP v1.0#Pelvanorth_3000GM.dll;"
                         "USB\\VID_1F3A&PID_3001#M&W Finger Key XCSP V3#mwfgcsp11.dll"),
            std::string::npos)
      << drivers;

  // Row 0 by its button: the finger-key tool, known by its files; the button is disabled at once.
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_install"}), 0);
  ASSERT_TRUE(WaitUntil([] { return RowShows(0, kInstalled); }, kSlow)) << UictlOut({"list", kMain, "list_toolmgr"});
  EXPECT_EQ(UictlOut({"state", kMain, "toolmgr_install"}), "visible=1 enabled=0 selected=0 checked=0");
  EXPECT_EQ(Downloads(demo.Centre(), "MWKeyTool_Setup.exe"), 1u);
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_uninstall"}), 0);
  EXPECT_TRUE(WaitUntil([] { return RowShows(0, kNotInstalled); }, kSlow)) << UictlOut({"list", kMain, "list_toolmgr"});

  // Row 2 as a repair asks for it: the driver with its Uninstall entry.
  ASSERT_EQ(Uictl({kPost, kMain, kInstall, "2", "0"}), 0);
  ASSERT_TRUE(WaitUntil([] { return RowShows(2, kInstalled); }, kSlow)) << UictlOut({"list", kMain, "list_toolmgr"});
  EXPECT_TRUE(EntryExists("ePass3003-Pelvanorth"));
  // The buttons of the other rows: row 1 (a name with spaces) by the second button of its name, row 2's
  // uninstall by its row.
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_install#1"}), 0);
  ASSERT_TRUE(WaitUntil([] { return RowShows(1, kInstalled); }, kSlow)) << UictlOut({"list", kMain, "list_toolmgr"});
  EXPECT_EQ(Downloads(demo.Centre(), "ePass3000GM Pelvanorth Setup.exe"), 1u);
  EXPECT_EQ(UictlOut({"state", kMain, "toolmgr_install#1"}), "visible=1 enabled=0 selected=0 checked=0");
  ASSERT_EQ(Uictl({"click", kMain, "list_toolmgr/@ListContainerElementUI#2/toolmgr_uninstall"}), 0);
  EXPECT_TRUE(WaitUntil([] { return RowShows(2, kNotInstalled); }, kSlow));
  EXPECT_FALSE(EntryExists("ePass3003-Pelvanorth"));
  EXPECT_TRUE(RowShows(1, kInstalled));
  EXPECT_TRUE(p->Alive());
}

// Key types stored by an earlier run, 600 characters of them, are read and kept: the driver list's types
// are added behind them.
TEST(ToolManager, StoredKeyTypesAreKeptAndExtended) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  std::string stored;
  for (int i = 0; stored.size() < 600; ++i) {
    char entry[96];
    snprintf(entry, sizeof entry, "%sUSB\\VID_2A5E&PID_%04X#Earlier Key CSP v%02d#earlier_p11_%02d.dll",
             stored.empty() ? "" : ";", 0x0100 + i, i, i);
    stored += entry;
  }
  ASSERT_EQ(Reg({"add", kSettingsKey, "/v", "drivers", "/d", stored, "/f", "/reg:32"}), 0);
  const std::string added =
      ";USB\\VID_096E&PID_0703#EnterSafe ePass3003 CSP for PELVANORTH v1.0#PelvanorthCsp11_3003.dll;"
      "USB\\VID_096E&PID_0811#EnterSafe ePass3000GM For Pelvanorth CSP v1.0#Pelvanorth_3000GM.dll;"
      "USB\\VID_1F3A&PID_3001#M&W Finger Key XCSP V3#mwfgcsp11.dll";
  auto p = demo.StartMain();
  std::string drivers;
  ASSERT_TRUE(WaitUntil([&] {
    return e2e::Run({BinPath("reg"), "query", kSettingsKey, "/v", "drivers", "/reg:32"}, &drivers) == 0 &&
           drivers.find("mwfgcsp11.dll") != std::string::npos;
  }, kSlow)) << drivers;
  EXPECT_NE(drivers.find(stored + added), std::string::npos) << drivers;
  CloseMain(*p);
}

// A driver list far longer than a real one: the window reads only its first records and answers while it
// reads them and afterwards.
TEST(ToolManager, TheWindowAnswersDuringAndAfterALongDriverList) {
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i)
    records.push_back(Record("tool" + std::to_string(i), "1.0", "t.exe", "Demo-Entry-" + std::to_string(i)));
  Demo demo(CentreWith(records));
  auto p = StartOnToolPage(demo);
  bool answered = true;
  WaitUntil([&] { return !(answered = Answers()) || Rows().size() == kMaxToolRecords; }, kSlow);
  ASSERT_TRUE(answered) << "the window stalled while it read the list";
  ASSERT_EQ(Rows().size(), kMaxToolRecords) << p->Output();
  EXPECT_TRUE(RowShows(0, "tool" + std::to_string(kMaxToolRecords - 1) + " 1.0 6KB " + kNotInstalled));
  EXPECT_TRUE(Answers());
  CloseMain(*p);
}

TEST(ToolManager, RefusedDownloadsInstallNothing) {
  // Rows: 0 missing on the server, 1 tampered, 2 unsigned, 3 a name that is no plain file name, 4 sent at
  // 20 bytes a second, 5 a download whose thread cannot start.
  Demo demo(CentreWith({Record("无线程", "1.0.0.1", "MWKeyTool_Setup.exe", "Demo-Threadless-Tool"),
                        Record("慢速", "1.0.0.1", "Pelvanorth_ePass3003_Setup.exe", "Demo-Slow-Tool"),
                        Record("坏名", "1.0", "get?x=..\\\\..\\\\evil.exe", "Demo-Bad-Name"),
                        Record("未签名", "1.0.0.1", "Unsigned_Setup.exe", "Demo-Unsigned-Tool"),
                        Record("篡改", "1.0.0.1", "Tampered_Setup.exe", "Demo-Tampered-Tool"),
                        Record("缺失", "1.0", "Missing_Setup.exe", "Demo-Missing-Tool")}));
  demo.Centre().SetSwitches("trickle tools/Pelvanorth_ePass3003_Setup.exe=20\n");
  auto p = StartOnToolPage(demo);
  ASSERT_TRUE(WaitUntil([] { return Rows().size() == 6; }, kSlow)) << p->Output();
  ASSERT_TRUE(WaitForDataLoad(demo)) << p->Output();
  const struct {
    const char* row;
    bool threadless;
  } cases[] = {{"0", false}, {"1", false}, {"2", false}, {"4", false}, {"5", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    RefuseThreadStarts(c.threadless);
    ASSERT_EQ(Uictl({kPost, kMain, kInstall, c.row, "0"}), 0);
    ExpectDownloadFailed();
    RefuseThreadStarts(false);
    EXPECT_TRUE(RowShows(std::stoul(c.row), kNotInstalled));
  }
  // Below the least average rate once its grace had passed; never asked for without a thread.
  EXPECT_EQ(Downloads(demo.Centre(), "Pelvanorth_ePass3003_Setup.exe"), 1u);
  EXPECT_EQ(Downloads(demo.Centre(), "MWKeyTool_Setup.exe"), 0u);
  // No name, no request: the job ends at once and the next one runs.
  ASSERT_EQ(Uictl({kPost, kMain, kInstall, "3", "0"}), 0);
  ASSERT_EQ(Uictl({kPost, kMain, kInstall, "0", "0"}), 0);
  ExpectDownloadFailed();
  for (const CenterLogLine& l : demo.Centre().Log()) EXPECT_EQ(l.name.find("tools/get"), std::string::npos) << l.name;
  for (const char* entry : {"Demo-Unsigned-Tool", "Demo-Tampered-Tool", "Demo-Slow-Tool", "Demo-Threadless-Tool"})
    EXPECT_FALSE(EntryExists(entry)) << entry;
  // The refused files are gone from the tools folder (the slow one's part under 1024 bytes too).
  for (const auto& f : std::filesystem::recursive_directory_iterator(tavrin::test::Prefix() + "/drive_c"))
    EXPECT_EQ(f.path().filename().string().find("_Setup.exe"), std::string::npos) << f.path();
  EXPECT_TRUE(p->Alive());
}

// A cut download keeps its part (over 1024 bytes); the next install click starts the file afresh, as the
// click deletes the old download first.
TEST(ToolManager, DownloadCutThenInstalledByTheNextClick) {
  const std::string file = "Pelvanorth_ePass3003_Setup.exe";
  Demo demo(CentreWith({Record("ePass3003", "1.0.14.1208", file, "ePass3003-Pelvanorth")}));
  demo.Centre().SetSwitches("cut tools/" + file + "=300000\n");
  auto p = StartOnToolPage(demo);
  ASSERT_TRUE(WaitUntil([] { return RowShows(0, kNotInstalled); }, kSlow)) << p->Output();
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_install"}), 0);
  ExpectDownloadFailed();
  EXPECT_TRUE(RowShows(0, kNotInstalled));
  std::uintmax_t part = 0;
  std::filesystem::perms folder{};
  for (const auto& f : std::filesystem::recursive_directory_iterator(tavrin::test::Prefix() + "/drive_c")) {
    if (f.path().filename() != file) continue;
    part = f.file_size();
    folder = std::filesystem::status(f.path().parent_path()).permissions();
  }
  EXPECT_EQ(part, 300000u);
  // Installers are downloaded to, and run from, a folder that only the user may open.
  EXPECT_EQ(folder, std::filesystem::perms::owner_all);

  demo.Centre().SetSwitches("");
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_install"}), 0);
  ASSERT_TRUE(WaitUntil([] { return RowShows(0, kInstalled); }, kSlow)) << UictlOut({"list", kMain, "list_toolmgr"});
  std::string range = "unset";
  EXPECT_EQ(Downloads(demo.Centre(), file, &range), 2u);
  EXPECT_EQ(range, "");
  EXPECT_TRUE(EntryExists("ePass3003-Pelvanorth"));
}

// An installer or an uninstaller whose thread cannot start: the job ends as one whose program did not
// start, the row as it was with its button back; the next click runs the program.
TEST(ToolManager, InstallerAndUninstallerWithoutAThread) {
  const std::string file = "Pelvanorth_ePass3003_Setup.exe";
  Demo demo(CentreWith({Record("ePass3003", "1.0.14.1208", file, "ePass3003-Pelvanorth")}));
  // Held by the centre until the threads are refused, while the download's thread runs.
  demo.Centre().SetSwitches("hold tools/" + file + "\n");
  auto p = StartOnToolPage(demo);
  ASSERT_TRUE(WaitUntil([] { return RowShows(0, kNotInstalled); }, kSlow)) << p->Output();
  ASSERT_TRUE(WaitForDataLoad(demo)) << p->Output();
  auto enabled = [](const char* button) {
    return UictlOut({"state", kMain, button}) == "visible=1 enabled=1 selected=0 checked=0";
  };
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_install"}), 0);
  ASSERT_FALSE(enabled("toolmgr_install"));
  // The download's request is at the centre: its thread runs, and the installer's will not start.
  ASSERT_TRUE(WaitUntil([&] { return Downloads(demo.Centre(), file) == 1; }, kSlow)) << p->Output();
  RefuseThreadStarts(true);
  demo.Centre().SetSwitches("");
  ASSERT_TRUE(WaitUntil([&] { return enabled("toolmgr_install"); }, kSlow)) << p->Output();
  RefuseThreadStarts(false);
  EXPECT_TRUE(RowShows(0, kNotInstalled));
  EXPECT_FALSE(EntryExists("ePass3003-Pelvanorth"));

  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_install"}), 0);
  ASSERT_TRUE(WaitUntil([] { return RowShows(0, kInstalled); }, kSlow)) << UictlOut({"list", kMain, "list_toolmgr"});
  RefuseThreadStarts(true);
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_uninstall"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return enabled("toolmgr_uninstall"); }, kSlow));
  RefuseThreadStarts(false);
  EXPECT_TRUE(RowShows(0, kInstalled));
  EXPECT_TRUE(EntryExists("ePass3003-Pelvanorth"));
  ASSERT_EQ(Uictl({"click", kMain, "toolmgr_uninstall"}), 0);
  EXPECT_TRUE(WaitUntil([] { return RowShows(0, kNotInstalled); }, kSlow));
  EXPECT_FALSE(EntryExists("ePass3003-Pelvanorth"));
  CloseMain(*p);
}

TEST(ToolManager, OutdatedToolOfferedOnTheQuarterHour) {
  auto owned = OutdatedToolDemo("2");
  Demo& demo = *owned;
  // Notices are polled too (the one-time migration, which switches them off, counts as done).
  for (const char* value : {"NoticeResetFlag", "UpdateNotice"})
    ASSERT_EQ(Reg({"add", kSettingsKey, "/v", value, "/t", "REG_DWORD", "/d", "1", "/f", "/reg:32"}), 0);
  auto p = StartOnToolPage(demo);
  ASSERT_TRUE(WaitUntil([] { return RowShows(0, "<c #800000>待更新</c> 更新 卸载"); }, kSlow)) << p->Output();
  auto polls = [&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::count(a.begin(), a.end(), "selectNotice");
  };
  ASSERT_TRUE(WaitForDataLoad(demo)) << p->Output();
  const auto loaded = polls();
  // The fifteen-minute step of the housekeeping tick: updateControl 2 only tells.
  for (int tick = 0; tick < 90; ++tick) ASSERT_EQ(Uictl({kPost, kMain, "0x113", "404", "0"}), 0);
  ASSERT_TRUE(BoxShown(kBox, kSlow));
  EXPECT_EQ(UictlOut({"text", kBox, "msgTitle"}), "更新提示");
  EXPECT_EQ(UictlOut({"text", kBox, "msgContent"}), "检测到控件更新，可以在软件管理界面更新");
  // The poll started before the box: it reaches the centre while the box is still open.
  EXPECT_TRUE(WaitUntil([&] { return polls() == loaded + 1; }));
  EXPECT_EQ(Uictl({"wait", "window", kBox}), 0);
  EXPECT_EQ(Uictl({"button", kBox, "确定"}), 0);
  EXPECT_EQ(Downloads(demo.Centre(), "Unsigned_Setup.exe"), 0u);
}

// The first driver list of a run offers nothing; the one of the load that the network's return restarts
// offers the outdated tool (WM_DRIVER_UPDATES), told only with updateControl 0.
TEST(ToolManager, OutdatedToolOfferedByTheSecondDriverList) {
  auto owned = OutdatedToolDemo("0");
  Demo& demo = *owned;
  demo.SetProbeHosts("255.255.255.255");  // refused at once: the network counts as down
  auto p = StartOnToolPage(demo);
  ASSERT_TRUE(WaitForDataLoad(demo)) << p->Output();
  ASSERT_TRUE(RowShows(0, "<c #800000>待更新</c> 更新 卸载"));
  for (const WindowRow& w : Windows()) EXPECT_NE(w.cls, kBox) << "the first list offers nothing";

  demo.SetProbeHosts("127.0.0.1");
  for (int tick = 1; tick <= 3; ++tick) ASSERT_EQ(Uictl({"send", kMain, "0x113", "404", "0"}), 0);
  ASSERT_TRUE(BoxShown(kBox, kSlow));
  EXPECT_EQ(UictlOut({"text", kBox, "msgTitle"}), "更新提示");
  EXPECT_EQ(UictlOut({"text", kBox, "msgContent"}), "检测到控件更新，可以在软件管理界面更新");
  EXPECT_EQ(Uictl({"button", kBox, "确定"}), 0);
  EXPECT_EQ(Uictl({"wait", "gone", kBox}), 0);
  EXPECT_EQ(Downloads(demo.Centre(), "Unsigned_Setup.exe"), 0u);
  CloseMain(*p);
}
