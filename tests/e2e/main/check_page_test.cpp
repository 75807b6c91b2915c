// The check page of the real program against the demo centre: a whole run to its verdict, the repairs
// (one stopped by a running browser), the saved log and a run ended by the program's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "key_fixture.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

constexpr char kNoIcon[] = "bkimage=";
constexpr char kPassed[] = "bkimage=file='check_small_icons.png' source='0,0,16,16' ";
constexpr char kFailed[] = "bkimage=file='check_small_icons.png' source='32,0,48,16' ";
constexpr char kWarning[] = "bkimage=file='check_small_icons.png' source='16,0,32,16' ";
constexpr char kAbnormal[] = "检测完毕，您的环境检测异常，请立即修复";
constexpr char kHandlersKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";

std::string Row(int item) { return UictlOut({"text", kMain, "sys_check_item" + std::to_string(item)}); }
std::string Look(const std::string& control) { return UictlOut({"look", kMain, control}); }
std::string State(const std::string& control) { return UictlOut({"state", kMain, control}); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The start-up data load has asked for its last list ("help"), so the run's requests meet a quiet centre.
void WaitForDataLoad(const DemoCenter& centre) {
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> a = Actions(centre);
    return std::find(a.begin(), a.end(), "help") != a.end();
  }, 90000));
}

// Presses "全面检测" and waits for the verdict.
void RunCheck(const std::string& verdict = kAbnormal) {
  ASSERT_EQ(Uictl({"click", kMain, "btn_check"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return UictlOut({"text", kMain, "sys_check_tip"}) == verdict; }, 120000))
      << UictlOut({"text", kMain, "sys_check_tip"});
}

}  // namespace

TEST(CheckPage, WholeRunShowsEveryRowAndTheVerdict) {
  Demo demo;
  auto p = demo.StartMain();
  WaitForDataLoad(demo.Centre());
  EXPECT_EQ(UictlOut({"text", kMain, "sys_check_tip"}), "请点击全面检测扫描当前系统环境");
  EXPECT_TRUE(Has(State("btn_repair"), "enabled=0"));
  EXPECT_TRUE(Has(State("sys_check_log"), "visible=0"));

  ASSERT_EQ(Uictl({"click", kMain, "btn_check"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(State("btn_check"), "enabled=0"); }));
  EXPECT_EQ(UictlOut({"text", kMain, "sys_check_tip"}), "正在进行检测，此过程大概需要几秒钟时间，请耐心等待...");
  EXPECT_TRUE(Has(Look("check_gif"), "playing=1"));
  EXPECT_NE(Uictl({"click", kMain, "btn_check"}), 0) << "a second run while one is going";
  ASSERT_TRUE(WaitUntil([] { return UictlOut({"text", kMain, "sys_check_tip"}) == kAbnormal; }, 120000));

  const struct {
    int item;
    const char* text;
    const char* icon;
  } rows[] = {
      {0, "USBKey连接状态(USBKey未连接)", kFailed},
      {1, "USBKey中证书状态", kNoIcon},
      {4, "操作系统版本(Windows 10 Pro)", kPassed},
      {5, "IE浏览器版本(Internet Explorer 11.0.19041.0)", kPassed},
      {6, "网络连接状态(已连接网络)", kPassed},
      {7, "系统自动播放功能检测(自动播放功能未开启)", kFailed},
      {8, "本地时间与网络时间差别(与服务器时间一致)", kPassed},
      {9, "DNS域名解析正确性检测(全部解析正确)", kPassed},
      {10, "注册表项完整性检测(完整)", kPassed},
      {12, "浏览器默认安全级别检测(浏览器不是默认安全级别)", kFailed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    EXPECT_EQ(Row(row.item), row.text);
    // The whole bkimage line: a row that was not run has none.
    EXPECT_TRUE(Has(Look("loading_gif" + std::to_string(row.item)), "\n" + std::string(row.icon) + "\n")) << Look(
        "loading_gif" + std::to_string(row.item));
  }
  EXPECT_TRUE(Has(State("sys_check_btn7"), "visible=1 enabled=1"));
  EXPECT_TRUE(Has(State("sys_check_btn8"), "visible=0"));
  EXPECT_EQ(Look("check_gif"), "playing=0\nbkimage=check_error.png\ntooltip=");
  EXPECT_TRUE(Has(State("btn_check"), "enabled=1"));
  EXPECT_TRUE(Has(State("btn_repair"), "enabled=1"));
  EXPECT_TRUE(Has(State("sys_check_log"), "visible=1"));
  EXPECT_EQ(UictlOut({"text", kMain, "statusbar_net"}), "网络已连接");
  // The DNS list is asked for again after the run.
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::count(a.begin(), a.end(), "dnsinfo") >= 2;
  }));
  CloseMain(*p);
}

TEST(CheckPage, SingleRepairsOfAutoplayAndTime) {
  Demo demo;
  demo.Centre().SetSwitches("time-offset 900\n");
  auto p = demo.StartMain();
  WaitForDataLoad(demo.Centre());
  RunCheck();
  EXPECT_EQ(Row(8), "本地时间与网络时间差别(与服务器时间不一致)");
  EXPECT_EQ(Reg({"query", kHandlersKey, "/v", "DisableAutoplay"}), 0);

  ASSERT_EQ(Uictl({"click", kMain, "sys_check_btn7"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Row(7) == "系统自动播放功能检测(修复自动播放功能成功)"; }));
  EXPECT_TRUE(Has(State("sys_check_btn7"), "visible=0"));
  EXPECT_TRUE(Has(Look("loading_gif7"), std::string(kPassed) + "\n"));
  EXPECT_NE(Reg({"query", kHandlersKey, "/v", "DisableAutoplay"}), 0) << "the value is gone";
  EXPECT_EQ(UictlOut({"text", kMain, "sys_check_tip"}), "修复完毕，部分环境修复失败");
  EXPECT_TRUE(Has(State("btn_check"), "enabled=1"));

  ASSERT_EQ(Uictl({"click", kMain, "sys_check_btn8"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Row(8) == "本地时间与网络时间差别(时间同步成功)"; }));
  std::string offset = ReadWholeFile(tavrin::test::Prefix() + "/clock-offset");
  EXPECT_NEAR(std::stoll(offset), 900000, 5000) << offset;
  RunCheck();
  EXPECT_EQ(Row(8), "本地时间与网络时间差别(与服务器时间一致)");
  EXPECT_EQ(Row(7), "系统自动播放功能检测(已打开自动播放功能)");
  CloseMain(*p);
}

// An unsupported Windows version (10.3): row 4's long text becomes its tooltip, row 5's short one gives none.
TEST(CheckPage, RepairAllRepairsWhatItCanAndRecomputesTheVerdict) {
  Demo demo;
  ASSERT_EQ(Reg({"add", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "/v", "CurrentMinorVersionNumber", "/t",
                 "REG_DWORD", "/d", "3", "/f"}),
            0);
  auto p = demo.StartMain();
  WaitForDataLoad(demo.Centre());
  RunCheck();
  const std::string longText = "操作系统版本(暂不支持您的操作系统，请使用WIN7或WIN10操作系统便于获得最佳使用体验)";
  EXPECT_EQ(Row(4), longText);
  EXPECT_TRUE(Has(Look("sys_check_item4"), "tooltip=" + longText)) << Look("sys_check_item4");
  std::string row5 = Look("sys_check_item5");
  EXPECT_EQ(row5.substr(row5.rfind('\n') + 1), "tooltip=") << row5;
  ASSERT_EQ(Uictl({"click", kMain, "btn_repair"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(State("btn_check"), "enabled=0"); }));
  EXPECT_NE(Uictl({"click", kMain, "btn_check"}), 0) << "no check run under a repair";
  // Every counted item is repaired in the demo prefix.
  ASSERT_TRUE(WaitUntil([] {
    return UictlOut({"text", kMain, "sys_check_tip"}) == "修复完毕，您的环境一切正常。请关闭所有浏览器，重新插入USBKey。";
  }, 120000));
  EXPECT_EQ(Row(7), "系统自动播放功能检测(修复自动播放功能成功)");
  EXPECT_EQ(Row(12), "浏览器默认安全级别检测(默认安全级别修复成功)");
  EXPECT_TRUE(Has(State("sys_check_btn12"), "visible=0"));
  EXPECT_TRUE(Has(State("btn_repair"), "enabled=0"));
  EXPECT_EQ(Look("check_gif"), "playing=0\nbkimage=check.gif\ntooltip=");
  CloseMain(*p);
}

// Internet Explorer starts while "一键修复" repairs the rows before the browser rows (held in the time row's
// request by the centre until the browser runs): a box asks to close it, the browser rows stay unrepaired, and
// their buttons, disabled by the run, come back with its end.
TEST(CheckPage, RepairAllStoppedByARunningBrowser) {
  Demo demo;
  demo.Centre().SetSwitches("time-offset 900\n");
  auto p = demo.StartMain();
  WaitForDataLoad(demo.Centre());
  RunCheck();
  EXPECT_EQ(Row(8), "本地时间与网络时间差别(与服务器时间不一致)");
  EXPECT_TRUE(Has(State("sys_check_btn12"), "visible=1 enabled=1"));
  auto timeRequests = [&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::count(a.begin(), a.end(), "timeinfo");
  };
  const auto checked = timeRequests();
  demo.Centre().SetSwitches("time-offset 900\nhold timeinfo\n");
  ASSERT_EQ(Uictl({"click", kMain, "btn_repair"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return timeRequests() > checked; }));
  EXPECT_TRUE(Has(State("sys_check_btn12"), "visible=1 enabled=0"));
  keyitems::RunningProgram ie(L"C:\\Program Files\\Internet Explorer\\iexplore.exe");
  demo.Centre().SetSwitches("time-offset 900\n");
  ASSERT_TRUE(BoxShown());
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgTitle"}), "提示");
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgContent"}), "需先关闭IE浏览器后再修复");
  ASSERT_EQ(Uictl({"click", "UIMessageBox", "msgButton0"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(State("btn_check"), "enabled=1"); }, 60000));
  EXPECT_EQ(Row(7), "系统自动播放功能检测(修复自动播放功能成功)");
  EXPECT_EQ(Row(8), "本地时间与网络时间差别(时间同步成功)");
  EXPECT_EQ(Row(12), "浏览器默认安全级别检测(浏览器不是默认安全级别)");
  for (int row = 12; row <= 21; ++row) {
    std::string state = State("sys_check_btn" + std::to_string(row));
    if (Has(state, "visible=1")) {
      EXPECT_TRUE(Has(state, "enabled=1")) << row << " " << state;
    }
  }
  EXPECT_TRUE(Has(State("sys_check_btn12"), "visible=1 enabled=1"));
  EXPECT_EQ(UictlOut({"text", kMain, "sys_check_tip"}), "修复完毕，部分环境修复失败");
  CloseMain(*p);
}

TEST(CheckPage, SavedLogHoldsTheRunAndAFailedSaveSaysSo) {
  Demo demo;
  auto p = demo.StartMain();
  WaitForDataLoad(demo.Centre());
  RunCheck();
  const std::string drive = tavrin::test::Prefix() + "/drive_c/";
  auto save = [](const std::string& name) {
    ASSERT_EQ(Uictl({"click", kMain, "sys_check_log"}), 0);
    ASSERT_EQ(Uictl({"wait", "window", "日志另存为"}), 0);
    ASSERT_EQ(Uictl({"type", "日志另存为", "fd_path", name}), 0);
    ASSERT_EQ(Uictl({"click", "日志另存为", "fd_ok"}), 0);
    ASSERT_EQ(Uictl({"wait", "gone", "日志另存为"}), 0);
  };
  save("C:\\checklog");
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(drive + "checklog.txt"); }));
  std::string log = ReadWholeFile(drive + "checklog.txt");
  EXPECT_TRUE(Has(log, "操作系统版本------------>Windows 10 Pro\r\n")) << log;
  EXPECT_TRUE(Has(log, "DNS域名解析正确性检测------------> 域名localhost解析成功")) << log;
  EXPECT_FALSE(Has(log, "USBKey驱动状态")) << "no key: items 1-3 did not run";
  size_t lines = std::count(log.begin(), log.end(), '\n');
  EXPECT_EQ(lines, 19u);
  save("C:\\checklog.txt");  // the same file, appended to
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(drive + "checklog.txt").size() == 2 * log.size(); }));
  EXPECT_EQ(ReadWholeFile(drive + "checklog.txt"), log + log);

  // A folder in the file's place: nothing written, and a box says so.
  std::filesystem::create_directory(drive + "taken.txt");
  save("C:\\taken");
  ASSERT_TRUE(BoxShown());
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgTitle"}), "提示");
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgContent"}), "日志保存失败");
  ASSERT_EQ(Uictl({"click", "UIMessageBox", "msgButton0"}), 0);
  ASSERT_EQ(Uictl({"wait", "gone", "UIMessageBox"}), 0);
  EXPECT_TRUE(std::filesystem::is_empty(drive + "taken.txt"));
  CloseMain(*p);
}

// The program ends while a run is under way, held at the time item by the centre: it ends as told (exit code
// 1) without waiting for the run, leaves no window or tray icon, and no report reaches a window that is gone.
TEST(CheckPage, ProgramEndsDuringARun) {
  Demo demo({"--delay", "timeinfo=600000"});
  auto p = demo.StartMain();
  ASSERT_EQ(Uictl({"click", kMain, "btn_check"}), 0);
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::find(a.begin(), a.end(), "timeinfo") != a.end();
  }));
  EXPECT_EQ(Row(0), "USBKey连接状态(USBKey未连接)");
  EXPECT_TRUE(Has(State("btn_check"), "enabled=0"));
  CloseMain(*p);
  std::string windows;
  EXPECT_EQ(Uictl({"windows"}, &windows), 0);
  EXPECT_EQ(windows, "");
  EXPECT_TRUE(TrayIcons130().empty());
  EXPECT_FALSE(Has(p->Output(), "Sanitizer")) << p->Output();
}
