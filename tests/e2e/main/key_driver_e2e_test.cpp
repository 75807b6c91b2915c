// The driver rows of the real program with a key attached: a run finds the key's driver missing, "一键修复"
// has the software manager install it (a driver job through the window), and the repair of the driver
// state reinstalls it (uninstall, then install) because its CSP cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

constexpr int kSlow = 180000;  // downloads, installers and the uninstaller of a sanitizer build
constexpr char kSetup[] = "tools/Pelvanorth_ePass3003_Setup.exe";

std::string Row(int item) { return UictlOut({"text", kMain, "sys_check_item" + std::to_string(item)}); }

// An ePass3003 key in the program's sysfs tree.
void AttachKey() {
  std::filesystem::path device = tavrin::test::Prefix() + "/usb-sysfs/1-1";
  std::filesystem::create_directories(device);
  for (auto [file, value] : {std::pair{"idVendor", "096e"}, std::pair{"idProduct", "0703"},
                             std::pair{"bcdDevice", "0100"}, std::pair{"serial", "KEY1"}})
    std::ofstream(device / file) << value << "\n";
}

size_t Downloads(const DemoCenter& centre) {
  size_t n = 0;
  for (const CenterLogLine& line : centre.Log()) n += line.name == kSetup;
  return n;
}

bool Idle() { return UictlOut({"state", kMain, "btn_check"}).find("enabled=1") != std::string::npos; }

// Starts the program on the demo centre's driver list and waits for its data load.
std::unique_ptr<Process> StartLoaded(Demo& demo) {
  auto p = demo.StartMain();
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::string> a = Actions(demo.Centre());
    return std::find(a.begin(), a.end(), "help") != a.end();
  }, kSlow));
  return p;
}

// Presses a big button and waits until its run has ended.
void Press(const char* button) {
  ASSERT_EQ(Uictl({"click", kMain, button}), 0);
  ASSERT_TRUE(WaitUntil([] { return !Idle(); }));
  ASSERT_TRUE(WaitUntil(Idle, kSlow));
}

const char kUninstallEntry[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ePass3003-Pelvanorth";

bool EntryExists() { return Reg({"query", kUninstallEntry, "/reg:32"}) == 0; }

}  // namespace

TEST(KeyDriverRows, MissingDriverInstalledThenReinstalledThroughTheSoftwareManager) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  AttachKey();
  auto p = StartLoaded(demo);
  Press("btn_check");
  EXPECT_EQ(Row(0), "USBKey连接状态(USBKey已连接)");
  EXPECT_EQ(Row(1), "USBKey中证书状态(未读取到USBKey证书)");
  // Rows 2 and 3 as the driver panels under them sum them up.
  EXPECT_EQ(Row(2), "USBKey驱动是否安装(未安装ePass3003驱动程序 )");
  EXPECT_EQ(Row(3), "USBKey驱动状态(未检测到已安装的驱动，请先安装驱动)");
  EXPECT_EQ(Downloads(demo.Centre()), 0u);

  ASSERT_EQ(Uictl({"click", kMain, "btn_repair"}), 0);
  ASSERT_TRUE(WaitUntil([] { return !Idle(); }));
  // The panel's "修复" during the run: its start is refused and the button stays as it was.
  ASSERT_EQ(UictlOut({"state", kMain, "repair_driver_btn"}), "visible=1 enabled=1 selected=0 checked=0");
  ASSERT_EQ(Uictl({"click", kMain, "repair_driver_btn"}), 0);
  EXPECT_EQ(UictlOut({"state", kMain, "repair_driver_btn"}), "visible=1 enabled=1 selected=0 checked=0");
  ASSERT_TRUE(WaitUntil(Idle, kSlow));
  EXPECT_EQ(Row(2), "USBKey驱动是否安装(驱动已安装)");
  // Installed now, but its CSP does not open: reinstalled, and its resident program is still not there.
  EXPECT_EQ(Row(3), "USBKey驱动状态(ePass3003驱动程序(未启动) )");
  EXPECT_EQ(Downloads(demo.Centre()), 2u);
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(p->Alive());
  CloseMain(*p);
  EXPECT_EQ(p->Output().find("Sanitizer"), std::string::npos) << p->Output();
}

// The installed driver's uninstaller is gone: the uninstall starts nothing, and the reinstall still goes on
// to the install instead of waiting for an uninstaller's end.
TEST(KeyDriverRows, ReinstallWithoutUninstallerGoesOnToTheInstall) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  AttachKey();
  for (auto [value, data] : {std::pair{"UninstallString", "C:\\Drv\\gone.exe"}, std::pair{"DisplayVersion", "1.0.14.1208"}})
    ASSERT_EQ(Reg({"add", kUninstallEntry, "/v", value, "/d", data, "/f", "/reg:32"}), 0);
  auto p = StartLoaded(demo);
  Press("btn_check");
  EXPECT_EQ(Row(2), "USBKey驱动是否安装(驱动已安装)");
  EXPECT_EQ(Row(3), "USBKey驱动状态(ePass3003驱动程序(未启动) )");

  Press("btn_repair");
  EXPECT_EQ(Downloads(demo.Centre()), 1u);
  EXPECT_EQ(Row(3), "USBKey驱动状态(ePass3003驱动程序(未启动) )");
  EXPECT_TRUE(p->Alive());
  CloseMain(*p);
}

// The reinstall's download cannot get a thread: its job ends as a failed download, and the repair ends with
// it. The uninstall job waits while an uninstallers' helper ("Au_.exe") runs: that helper is ended only once
// the thread starts are refused, so the refusal hits the install's threads and no earlier one.
TEST(KeyDriverRows, ReinstallWhoseDownloadCannotStartEndsTheRepair) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  AttachKey();
  // The driver installed by its own installer, and so with its uninstaller.
  std::string prefix = tavrin::test::Prefix();
  std::string setup = prefix + "/drive_c/" + std::filesystem::path(kSetup).filename().string();
  std::filesystem::copy_file(std::string(TAVRIN_CENTER_FILES) + "/" + kSetup, setup);
  ASSERT_EQ(e2e::Run({setup}), 0);
  std::filesystem::remove(setup);
  std::string uninstaller = DriveCFile("uninst.exe");
  ASSERT_FALSE(uninstaller.empty());
  ASSERT_TRUE(EntryExists());
  std::filesystem::copy_file("/bin/sleep", prefix + "/Au_.exe");
  auto helper = std::make_unique<Process>(std::vector<std::string>{prefix + "/Au_.exe", "infinity"},
                                          std::map<std::string, std::string>{}, prefix + "/helper.out");
  auto p = StartLoaded(demo);
  Press("btn_check");
  EXPECT_EQ(Row(2), "USBKey驱动是否安装(驱动已安装)");
  EXPECT_EQ(Row(3), "USBKey驱动状态(ePass3003驱动程序(未启动) )");

  ASSERT_EQ(Uictl({"click", kMain, "btn_repair"}), 0);
  // The uninstaller has run to its end; its job waits for the helper.
  ASSERT_TRUE(WaitUntil([&] { return !EntryExists() && !std::filesystem::exists(uninstaller); }, kSlow)) << p->Output();
  RefuseThreadStarts(true);
  helper.reset();
  ASSERT_TRUE(BoxShown("UIMessageBox", kSlow)) << p->Output();
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgTitle"}), "下载提示");
  EXPECT_EQ(UictlOut({"text", "UIMessageBox", "msgContent"}), "下载文件失败！");
  ASSERT_EQ(Uictl({"click", "UIMessageBox", "msgButton0"}), 0);
  ASSERT_TRUE(WaitUntil(Idle, kSlow)) << p->Output();
  RefuseThreadStarts(false);
  EXPECT_EQ(Row(3), "USBKey驱动状态(未检测到已安装的驱动，请先安装驱动)");
  EXPECT_EQ(Downloads(demo.Centre()), 0u);
  EXPECT_FALSE(EntryExists());
  EXPECT_TRUE(Answers());
  CloseMain(*p);
  EXPECT_EQ(p->Output().find("Sanitizer"), std::string::npos) << p->Output();
}
