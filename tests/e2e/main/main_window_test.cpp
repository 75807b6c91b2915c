// The main program stands: command line, hidden start, second instance, close paths (also under a message box),
// keys, hit test, tray.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

constexpr char kSysCommand[] = "0x112", kScClose[] = "0xF060";

bool MainVisible() {
  auto rows = Windows();
  return std::any_of(rows.begin(), rows.end(), [](const WindowRow& w) { return w.caption == kMain && w.visible; });
}

bool MainHidden() {
  auto rows = Windows();
  return std::any_of(rows.begin(), rows.end(), [](const WindowRow& w) { return w.caption == kMain && !w.visible; });
}

// The orders that end the program with its tear-down: the tray menu's "退出" and the updater's quit order.
bool TrayExit(std::string* out) { return ChooseTrayCommand("exit", out); }
bool QuitOrder(std::string* out) { return UictlEnding({"send", kMain, kSysCommand, kScClose, "1"}, out); }

// The centre of a control of the main window, in client coordinates ({-1, -1} when it is not found).
POINT Centre(const std::string& control) {
  std::istringstream in(UictlOut({"find", kMain, control}));
  int x = -1, y = -1, w = 0, h = 0;
  in >> x >> y >> w >> h;
  return x < 0 ? POINT{-1, -1} : POINT{x + w / 2, y + h / 2};
}

}  // namespace

TEST(MainProgram, VersionBoxThenExitZero) {
  Demo demo;
  auto p = demo.Start({"-version"});
  ASSERT_EQ(Uictl({"wait", "window", "版本号"}), 0) << p->Output();
  EXPECT_EQ(UictlOut({"text", "版本号", "mb_text"}), "OrvandelTavrinVRNQTavrin 2.0.1.4__build20201218");
  for (const WindowRow& w : Windows()) EXPECT_NE(w.cls, "Internet Explorer Server");
  EXPECT_TRUE(p->Alive());
  // The press ends the process, which may be gone before uictl has its answer: the exit code tells.
  std::string out;
  EXPECT_TRUE(UictlEnding({"button", "版本号", "确定"}, &out)) << out;
  EXPECT_EQ(p->Wait(), 0) << p->Output();
}

TEST(MainProgram, CommandLineTable) {
  const struct {
    std::vector<std::string> args;
    bool visible;
  } cases[] = {{{}, true},        {{"-Version"}, true},         {{"-version "}, true}, {{"x", "-version"}, true},
               {{"-onstart", "x"}, true}, {{"-onstart "}, true}, {{"-onstart"}, false}};
  Demo demo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : "\"" + c.args[0] + "\" x" + std::to_string(c.args.size()));
    auto p = demo.StartMain(c.args);
    EXPECT_TRUE(WaitUntil([&] { return c.visible ? MainVisible() : MainHidden(); })) << p->Output();
    EXPECT_EQ(UictlOut({"text", kMain, "HLayoutTitleName"}), "OrvandelTavrin v2.0.1.5");
    CloseMain(*p);
  }
}

TEST(MainProgram, HiddenStartKeepsTrayAndLoadsData) {
  Demo demo;
  auto p = demo.StartMain({"-onstart"});
  EXPECT_TRUE(MainHidden());
  auto icons = TrayIcons130();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0], "130 3025 OrvandelTavrin");
  EXPECT_TRUE(WaitUntil([&] {
    auto a = Actions(demo.Centre());
    return std::find(a.begin(), a.end(), "help") != a.end();
  })) << p->Output();
  EXPECT_TRUE(MainHidden());
}

TEST(MainProgram, SecondInstanceShowsTheFirstAndLeaves) {
  Demo demo;
  auto first = demo.StartMain({"-onstart"});
  ASSERT_TRUE(MainHidden());
  auto second = demo.Start();
  EXPECT_EQ(second->Wait(), 1) << second->Output();
  EXPECT_TRUE(WaitUntil(MainVisible));
  auto rows = Windows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pid, std::to_string(first->Pid()));
  EXPECT_EQ(TrayIcons130().size(), 1u);
  EXPECT_TRUE(first->Alive());
}

// A garbled published window in the mapping of a running first instance: the newcomer reads nothing
// usable and leaves quietly. The first instance here is this test, holding the guard's objects itself.
TEST(MainProgram, BadMappingOfTheOtherInstance) {
  const std::string kName = "{D727BDB5-F86A-405b-910D-11AD2A4CA76E}";
  const std::string contents[] = {"a\0b\0c\0\0\0"s, "0\0\0\0"s, "99999999999\0\0\0"s, "12345\0"s, std::string(64, 'A'),
                                  std::string(4096, 'A')};
  Demo demo;
  std::wstring wide(kName.begin(), kName.end());
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
  ASSERT_NE(mutex, nullptr);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64,
                                      (wide + L"_MapFile").c_str());
  ASSERT_NE(mapping, nullptr);
  std::string file = tavrin::test::Prefix() + "/run/mapping-" + kName + "_MapFile";
  ASSERT_TRUE(std::filesystem::exists(file));
  for (const std::string& text : contents) {
    SCOPED_TRACE(std::to_string(text.size()) + " bytes");
    WriteWholeFile(file, text);
    auto p = demo.Start();
    EXPECT_EQ(p->Wait(), 1) << p->Output();  // a crash would be 128 + its signal
  }
  CloseHandle(mapping);
  CloseHandle(mutex);
  // With the objects gone the program is the first instance again.
  auto p = demo.StartMain();
  EXPECT_TRUE(WaitUntil(MainVisible));
}

TEST(MainProgram, CloseButtonHidesTrayBringsBack) {
  Demo demo;
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil(MainVisible));
  ASSERT_EQ(Uictl({"click", kMain, "SysBtnClose"}), 0);
  EXPECT_TRUE(WaitUntil(MainHidden));
  EXPECT_TRUE(p->Alive());
  EXPECT_EQ(TrayIcons130().size(), 1u);

  ASSERT_EQ(Uictl({"tray-click", "130", "lbuttondblclk"}), 0);
  EXPECT_TRUE(WaitUntil(MainVisible));

  ASSERT_EQ(Uictl({"click", kMain, "SysBtnClose"}), 0);
  ASSERT_TRUE(WaitUntil(MainHidden));
  ASSERT_TRUE(ChooseTrayCommand("show"));
  EXPECT_TRUE(WaitUntil(MainVisible));
  EXPECT_TRUE(p->Alive());
}

// The menu holds "显示" and "退出"; closed without a choice it changes nothing.
TEST(MainProgram, TrayMenuDismissed) {
  const struct {
    const char* what;
    std::vector<std::string> dismiss;
  } cases[] = {{"Escape", {"post", "DuiMenuWnd", "0x100", "0x1B", "0"}},
               {"click elsewhere", {"post", "DuiMenuWnd", "0x6", "0", "0"}}};  // WM_ACTIVATE, WA_INACTIVE
  Demo demo;
  auto p = demo.StartMain({"-onstart"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Uictl({"tray-click", "130", "rbuttonup"}), 0);
    ASSERT_EQ(Uictl({"wait", "window", "DuiMenuWnd"}), 0);
    EXPECT_EQ(UictlOut({"list", "DuiMenuWnd", "taskbarmenu"}), "显示\n\n退出");
    ASSERT_EQ(Uictl(c.dismiss), 0);
    ASSERT_EQ(Uictl({"wait", "gone", "DuiMenuWnd"}), 0);
    EXPECT_TRUE(MainHidden());
    EXPECT_EQ(TrayIcons130().size(), 1u);
    EXPECT_TRUE(p->Alive());
  }
}

// Every path that ends the program: the process is gone with exit code 1 and no window or icon is left.
TEST(MainProgram, CloseTable) {
  const struct {
    const char* name;
    std::function<bool(std::string*)> close;
  } cases[] = {
      {"tray exit", TrayExit},
      {"SC_CLOSE lParam 1", QuitOrder},
      // Without the tear-down; on this platform the icon goes with the process.
      {"SC_CLOSE lParam 0", [](std::string* out) { return UictlEnding({"send", kMain, kSysCommand, kScClose, "0"}, out); }},
      {"WM_CLOSE", [](std::string* out) { return UictlEnding({"post", kMain, "0x10", "0", "0"}, out); }},
  };
  Demo demo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = demo.StartMain();
    std::string out;
    ASSERT_TRUE(c.close(&out)) << out;
    EXPECT_EQ(p->Wait(), 1) << p->Output();
    EXPECT_TRUE(Windows().empty());
    EXPECT_TRUE(TrayIcons130().empty());
  }
}

// The quit orders while a message box opened by a real click (a posted button-down and up at the button, so
// that the box's loop runs inside the window's own dispatch) is up: the window is destroyed inside that
// loop, and the frames of the click still on its stack go on with it; the program ends as from any close.
TEST(MainProgram, QuitWhileABoxOfAClickIsUp) {
  const struct {
    const char* name;
    std::function<bool(std::string*)> quit;
  } cases[] = {
      {"tray exit", TrayExit},
      {"SC_CLOSE lParam 1", QuitOrder},
  };
  Demo demo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = demo.StartMain();
    ASSERT_EQ(Uictl({"click", kMain, "tab_setting"}), 0);
    ASSERT_EQ(Uictl({"send", kMain, "0", "0", "0"}), 0);  // the click ran
    POINT button = Centre("settings_saving");
    ASSERT_GE(button.x, 0);
    std::string at = std::to_string((button.y << 16) | button.x);
    ASSERT_EQ(Uictl({"post", kMain, "0x201", "1", at}), 0);  // WM_LBUTTONDOWN, MK_LBUTTON
    ASSERT_EQ(Uictl({"post", kMain, "0x202", "0", at}), 0);  // WM_LBUTTONUP
    ASSERT_TRUE(BoxShown()) << p->Output();
    EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgContent"}), "系统设置保存成功！");
    std::string out;
    ASSERT_TRUE(c.quit(&out)) << out;
    EXPECT_EQ(p->Wait(), 1) << p->Output();
    EXPECT_TRUE(Windows().empty());
  }
}

TEST(MainProgram, EscapeAndReturnDoNothing) {
  Demo demo;
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil(MainVisible));
  for (const char* key : {"0x1B", "0x0D"}) ASSERT_EQ(Uictl({"post", kMain, "0x100", key, "0"}), 0);
  // The menu opens from a message posted after the keys, so by then both keys were handled.
  ASSERT_EQ(Uictl({"tray-click", "130", "rbuttonup"}), 0);
  ASSERT_EQ(Uictl({"wait", "window", "DuiMenuWnd"}), 0);
  EXPECT_TRUE(MainVisible());
  EXPECT_TRUE(p->Alive());
  ASSERT_EQ(Uictl({"post", "DuiMenuWnd", "0x100", "0x1B", "0"}), 0);
  ASSERT_EQ(Uictl({"wait", "gone", "DuiMenuWnd"}), 0);
  EXPECT_TRUE(MainVisible());
}

// The separator under the tab row gives way to the voucher page's bar, which that tab shows, and comes back
// with any other tab.
TEST(MainProgram, VoucherTabHidesTheSeparator) {
  Demo demo;
  auto p = demo.StartMain();
  auto visible = [](const char* control) { return UictlOut({"state", kMain, control}).rfind("visible=1", 0) == 0; };
  EXPECT_TRUE(visible("horizontal_check_env_bevel"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Uictl({"click", kMain, "tab_pdfverify"}), 0);
    EXPECT_TRUE(visible("vertical_verify_pdf_bar"));
    EXPECT_FALSE(visible("horizontal_check_env_bevel"));
    ASSERT_EQ(Uictl({"click", kMain, "tab_notice"}), 0);
    EXPECT_TRUE(visible("horizontal_check_env_bevel"));
  }
  CloseMain(*p);
}

TEST(MainProgram, HitTestTable) {
  Demo demo;
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil(MainVisible));
  // The window is centred on the work area, as this process sees the same screen.
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const int left = work.left + (work.right - work.left - 840) / 2, top = work.top + (work.bottom - work.top - 600) / 2;
  const struct {
    const char* what;
    POINT client;
    int code;
  } cases[] = {
      {"title row, plain", {760, 10}, HTCAPTION},
      {"title text", {200, 12}, HTCAPTION},
      {"tab row right of the tabs", {780, 60}, HTCAPTION},
      {"last caption row", {780, 101}, HTCAPTION},
      {"first row below the band", {780, 102}, HTCLIENT},
      {"tab_examine", Centre("tab_examine"), HTCLIENT},
      {"tab_help", Centre("tab_help"), HTCLIENT},
      {"SysBtnClose", Centre("SysBtnClose"), HTCLIENT},
      {"SysBtnMin", Centre("SysBtnMin"), HTCLIENT},
      {"page", {400, 300}, HTCLIENT},
      {"bottom right corner", {839, 599}, HTCLIENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.client.x, 0);
    int x = left + c.client.x, y = top + c.client.y;
    EXPECT_EQ(UictlOut({"send", kMain, "0x84", "0", std::to_string((y << 16) | x)}), std::to_string(c.code));
  }
}

// Device events of every shape reach the window: only a well-formed path of a key type refreshes the key
// row (a removal at once, an arrival once its thread has read the keys); nothing else changes it.
TEST(MainProgram, DeviceEventsOfAnyShape) {
  const std::string kInterface = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  const std::string keyPath = "\\\\?\\usb#vid_096e&pid_0811#0001#" + kInterface;
  const std::vector<std::string> others = {"\\\\?\\usb#vid_1234&pid_0001#0002#" + kInterface,
                                           "usb#vid_096e&pid_0811",  // no prefix: the id's first letters are cut
                                           "\\\\?\\",
                                           "x",
                                           "",
                                           std::string(4000, '#')};
  auto row0 = [] { return UictlOut({"text", kMain, "sys_check_item0"}); };
  const std::string caption = "USBKey连接状态", noKey = "USBKey连接状态(USBKey未连接)";
  Demo demo;
  auto p = demo.StartMain();
  for (const std::string& path : others) {
    for (const char* event : {"arrival", "removal"}) {
      SCOPED_TRACE(std::string(event) + " " + path.substr(0, 40));
      std::string out;
      EXPECT_EQ(Uictl({"usb", kMain, event, path}, &out), 0) << out;
      EXPECT_EQ(row0(), caption);
    }
  }
  ASSERT_EQ(Uictl({"usb", kMain, "arrival", keyPath}), 0);
  EXPECT_TRUE(WaitUntil([&] { return row0() == noKey; })) << row0();
  // The refresh counts the keys there are: with one in the tree, a removal's refresh shows it at once.
  std::filesystem::path device = tavrin::test::Prefix() + "/usb-sysfs/1-1";
  std::filesystem::create_directories(device);
  for (auto [file, value] : {std::pair{"idVendor", "096e"}, std::pair{"idProduct", "0811"},
                             std::pair{"bcdDevice", "0100"}, std::pair{"serial", "KEY1"}})
    std::ofstream(device / file) << value << "\n";
  ASSERT_EQ(Uictl({"usb", kMain, "removal", keyPath}), 0);
  EXPECT_EQ(row0(), "USBKey连接状态(USBKey已连接)");
  EXPECT_TRUE(p->Alive());
  CloseMain(*p);
}

// A damaged registry is never taken for an empty one: a box names the file, the program ends without a main
// window, and the file keeps its bytes.
TEST(MainProgram, DamagedRegistryIsNamedAndLeftAlone) {
  std::string db = tavrin::test::Prefix() + "/registry.db", garbage(8192, 'Z');
  WriteWholeFile(db, garbage);
  Process p({BinPath("VRNQTavrin")}, {{"TAVRIN_URL_OPENER", ""}, {"TAVRIN_NO_UDEV", "1"}},
            tavrin::test::Prefix() + "/damaged.out");
  ASSERT_EQ(Uictl({"wait", "window", "提示"}), 0) << p.Output();
  std::string text = UictlOut({"text", "提示", "mb_text"});
  EXPECT_NE(text.find("注册表数据库已损坏"), std::string::npos) << text;
  EXPECT_NE(text.find(db), std::string::npos) << text;
  for (const WindowRow& w : Windows()) EXPECT_NE(w.caption, kMain);
  std::string out;
  EXPECT_TRUE(UictlEnding({"button", "提示", "确定"}, &out)) << out;
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_EQ(ReadWholeFile(db), garbage);
}
