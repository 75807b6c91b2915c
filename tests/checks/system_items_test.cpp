// The system, time and DNS items against a registry seeded per case and the demo centre.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "ServerLists.h"
#include "SystemItems.h"
#include "demo_center.h"
#include "layer/registry.h"
#include "prefix_fixture.h"
#include "test_trust.h"

namespace {

// Like seed::Reg, but with "\n" line ends; a failed import prints the layer's error text.
void Seed(const std::string& reg) {
  std::string error;
  ASSERT_EQ(layer::ImportRegText("Windows Registry Editor Version 5.00\n\n" + reg, 0, &error), ERROR_SUCCESS)
      << error;
}

// A Windows version profile of the layer: major, minor, product type and service pack.
std::string Os(int major, int minor, const char* type, const char* servicePack = "") {
  // Major and minor go as eight hex digits, e.g. 6 and 1 give dword:00000006 and dword:00000001; a
  // longer service pack or type than the buffer holds is cut by snprintf.
  char text[512];
  snprintf(text, sizeof(text),
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
           "\"CurrentMajorVersionNumber\"=dword:%08x\n\"CurrentMinorVersionNumber\"=dword:%08x\n"
           "\"CSDVersion\"=\"%s\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions]\n\"ProductType\"=\"%s\"\n\n",
           major, minor, servicePack, type);
  return text;
}

// ProductName is kept apart from Os so a case can leave it out.
constexpr char kProductName[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n\"ProductName\"=\"Windows 10 Pro\"\n\n";

// Major 10 and 6.1 workstations pass, with the ProductName as the text and the service pack in
// parentheses; a ServerNT 6.1 and a 6.3 are unsupported; 4.0 is below the minimum; a missing
// ProductName fails with 2 and a DWORD one with 13.
TEST(CheckOsVersionItem, SupportsWindows7And10Workstations) {
  constexpr wchar_t kUnsupported[] = L"暂不支持您的操作系统，请使用WIN7或WIN10操作系统便于获得最佳使用体验";
  struct Case {
    std::string reg;
    int result;
    std::wstring text;
  } cases[] = {
      {Os(10, 0, "WinNT") + kProductName, 1, L"Windows 10 Pro"},
      {Os(6, 1, "WinNT", "Service Pack 1") + kProductName, 1, L"Windows 10 Pro(Service Pack 1)"},
      {Os(6, 1, "ServerNT") + kProductName, 0, kUnsupported},
      {Os(6, 3, "WinNT") + kProductName, 0, kUnsupported},
      {Os(4, 0, "WinNT") + kProductName, 0, L"不满足系统最低版本2000及以上要求"},
      {Os(10, 0, "WinNT"), 0, L"查询注册表时发生错误：0x00000002"},
      {Os(10, 0, "WinNT") + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                            "\"ProductName\"=dword:00000001\n",
       0, L"查询注册表时发生错误：0x0000000d"},
  };
  for (const Case& c : cases) {
    // Deleting the whole Windows NT key first keeps values of the previous case out.
    Seed("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT]\n\n" + c.reg);
    // Starting from "stale" shows the item replaces the text.
    std::wstring text = L"stale";
    EXPECT_EQ(CheckOsVersionItem(text), c.result) << c.reg;
    EXPECT_EQ(text, c.text) << c.reg;
  }
}

// A Version of "9.11…" gives way to svcVersion; a Version of 10 is used as it is, whatever
// svcVersion says; 9.0 stays unsupported even with svcVersion 11, and so does "9.11" without
// svcVersion; an overflowing number is unsupported rather than an error; no Version gives 2 and a
// binary one 13.
TEST(CheckIeVersionItem, ReadsTheServiceVersionBehindNine) {
  constexpr wchar_t kUnsupported[] = L"暂不支持您的IE浏览器，请使用IE10或IE11浏览器便于获得最佳使用体验";
  struct Case {
    const char* values;
    int result;
    std::wstring text;
  } cases[] = {
      {"\"Version\"=\"9.11.9600.18860\"\n\"svcVersion\"=\"11.0.9600.18860\"", 1, L"Internet Explorer 11.0.9600.18860"},
      {"\"Version\"=\"10.0.9200.16384\"\n\"svcVersion\"=\"11.0.1\"", 1, L"Internet Explorer 10.0.9200.16384"},
      {"\"Version\"=\"9.0.8112.16421\"\n\"svcVersion\"=\"11.0.1\"", 0, kUnsupported},
      {"\"Version\"=\"9.11.9600.18860\"", 0, kUnsupported},
      {"\"Version\"=\"99999999999999999999.1\"", 0, kUnsupported},
      {"\"svcVersion\"=\"11.0.1\"", 0, L"查询注册表时发生错误：0x00000002"},
      {"\"Version\"=hex:31,31", 0, L"查询注册表时发生错误：0x0000000d"},
  };
  for (const Case& c : cases) {
    Seed(std::string("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\n\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\n") +
         c.values + "\n");
    std::wstring text;
    EXPECT_EQ(CheckIeVersionItem(text), c.result) << c.values;
    EXPECT_EQ(text, c.text) << c.values;
  }
  // With the key itself gone the open fails with 2, and the text uses the open-error wording
  // instead of the query one.
  Seed("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\n");
  std::wstring text;
  EXPECT_EQ(CheckIeVersionItem(text), 0);
  EXPECT_EQ(text, L"打开注册表时发生错误：0x00000002");
}

// Key headers that the autoplay cases combine with their values.
constexpr char kCdRom[] = "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\CDRom]\n";
constexpr char kUserPolicies[] =
    "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer]\n";
constexpr char kMachinePolicies[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer]\n";
constexpr char kHandlers[] =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers]\n";

// 0xDEAD stands for a missing key or value, so a comparison with it fails visibly.
DWORD ReadDword(HKEY root, const wchar_t* path, const wchar_t* name) {
  HKEY key = nullptr;
  DWORD value = 0xDEAD, size = sizeof(value);
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    value = 0xDEAD;
  RegCloseKey(key);
  return value;
}

// Check, repair and check again, per Windows class: the repair's verdict, and what the check says after it.
TEST(AutoPlayItem, CheckAndRepairPerWindowsClass) {
  constexpr wchar_t kOff[] = L"自动播放功能未开启";
  constexpr wchar_t kOn[] = L"已打开自动播放功能";
  // Per case: the first check's result and text, the repair's result and text, and the result of
  // the check after the repair.
  struct Case {
    std::string reg;
    int check;
    std::wstring checkText;
    int repair;
    std::wstring repairText;
    int recheck;
  } cases[] = {
      // Windows 10
      {Os(10, 0, "WinNT") + kCdRom + "\"AutoRun\"=dword:1\n", 1, kOn, 1, L"修复自动播放功能成功", 1},
      {Os(10, 0, "WinNT") + kCdRom + "\"AutoRun\"=dword:1\n\n" + kHandlers + "\"DisableAutoplay\"=dword:1\n", 0, kOff,
       1, L"修复自动播放功能成功", 1},
      {Os(10, 0, "WinNT") + kCdRom + "\"AutoRun\"=dword:0\n", 0, kOff, 1, L"修复自动播放功能成功", 1},
      {Os(10, 0, "WinNT") + kCdRom + "\"AutoRun\"=hex:01,00\n", 0, L"查询注册表时发生错误：0x0000000d", 1,
       L"修复自动播放功能成功", 1},
      {Os(10, 0, "WinNT"), 0, L"打开注册表时发生错误：0x00000002", 0, L"打开注册表时发生错误：0x00000002", 0},
      // Windows XP: the user's policy value must be there, the machine's is taken away by the repair
      {Os(5, 1, "WinNT") + kCdRom + "\"AutoRun\"=dword:1\n\n" + kUserPolicies, 0,
       L"查询注册表时发生错误：0x00000002", 1, L"修复自动播放功能成功", 1},
      {Os(5, 1, "WinNT") + kCdRom + "\"AutoRun\"=dword:1\n\n" + kUserPolicies + "\"NoDriveTypeAutoRun\"=dword:ff\n",
       0, kOff, 1, L"修复自动播放功能成功", 1},
      {Os(5, 1, "WinNT") + kCdRom + "\"AutoRun\"=dword:1\n\n" + kUserPolicies + "\"NoDriveTypeAutoRun\"=dword:91\n\n" +
           kMachinePolicies + "\"NoDriveTypeAutoRun\"=dword:b5\n",
       0, kOff, 1, L"修复自动播放功能成功", 1},
      {Os(5, 1, "WinNT") + kCdRom + "\"AutoRun\"=dword:1\n\n" + kUserPolicies + "\"NoDriveTypeAutoRun\"=dword:91\n",
       1, kOn, 1, L"修复自动播放功能成功", 1},
  };
  // Each case deletes the machine's System and Windows keys and the user's Software before it is
  // seeded, so the previous case's values and repairs do not reach it. On major 10 AutoRun 1 with
  // no DisableAutoplay is on, DisableAutoplay 1 turns it off, a binary AutoRun fails with 13 yet
  // can be repaired, and no CDRom key fails check and repair alike with 2. On 5.1 the user's
  // NoDriveTypeAutoRun must exist: ff is off, 91 is on, but 91 beside the machine's b5 is off.
  for (const Case& c : cases) {
    Seed(std::string("[-HKEY_LOCAL_MACHINE\\System]\n\n[-HKEY_CURRENT_USER\\Software]\n\n"
                     "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows]\n\n") +
         c.reg);
    std::wstring text;
    EXPECT_EQ(CheckAutoPlayItem(text), c.check) << c.reg;
    EXPECT_EQ(text, c.checkText) << c.reg;
    EXPECT_EQ(RepairAutoPlayItem(text), c.repair) << c.reg;
    EXPECT_EQ(text, c.repairText) << c.reg;
    EXPECT_EQ(CheckAutoPlayItem(text), c.recheck) << c.reg;
  }
  // The last case is 5.1, so the repair has left the user's policy value at
  // NO_DRIVE_TYPE_AUTORUN_FIX.
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer",
                      L"NoDriveTypeAutoRun"),
            NO_DRIVE_TYPE_AUTORUN_FIX);
}

TEST(AutoPlayItem, RefusedWriteFailsTheRepair) {
  // AutoRun 0 needs a write under CDRom, which is refused, so the repair fails.
  Seed(Os(10, 0, "WinNT") + kCdRom + "\"AutoRun\"=dword:0\n");
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\CDRom", 0, true),
            ERROR_SUCCESS);
  std::wstring text;
  EXPECT_EQ(RepairAutoPlayItem(text), 0);
  EXPECT_EQ(text, L"修复自动播放功能失败");
}

// Each test trusts the demo CA, starts the demo centre and points InterfaceCenterAddress at its
// base address.
class TimeItemTest : public testing::Test {
 protected:
  void SetUp() override {
    TrustDemoCa();
    ASSERT_TRUE(center.Running());
    Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\VRNQTavrinTool]\n\"InterfaceCenterAddress\"=\"" + center.Base() + "\"\n");
  }
  // Declared before the centre, so the directory exists when the centre starts in it and outlives
  // it.
  TempDir dir;
  DemoCenter center{dir.Path()};
};

// The centre's time is whole seconds, as is the local clock: a second that turns between the two reads
// makes the span one second shorter, so the cases stay a second away from each bound.
TEST_F(TimeItemTest, ToleranceOfFiveMinutesEitherWay) {
  // 359 passes and 361 fails, so the bound lies between them; -358 keeps the one-second margin the
  // comment above asks for. An empty or garbled timeinfo reply or an HTTP 500 gives 2, a time that
  // could not be had.
  struct Case {
    const char* switches;
    int result;
    std::wstring text;
  } cases[] = {
      {"time-offset 0", 1, L"与服务器时间一致"},
      {"time-offset 359", 1, L"与服务器时间一致"},
      {"time-offset -358", 1, L"与服务器时间一致"},
      {"time-offset 361", 0, L"与服务器时间不一致"},
      {"time-offset -361", 0, L"与服务器时间不一致"},
      {"time-offset 300000000", 0, L"与服务器时间不一致"},
      {"empty timeinfo", 2, L"获取服务器时间失败"},
      {"garble timeinfo", 2, L"获取服务器时间失败"},
      {"fail timeinfo=500", 2, L"获取服务器时间失败"},
  };
  for (const Case& c : cases) {
    // The switches change the centre's replies per case without a restart.
    center.SetSwitches(c.switches);
    std::wstring text;
    EXPECT_EQ(CheckTimeDiffItem(text), c.result) << c.switches;
    EXPECT_EQ(text, c.text) << c.switches;
  }
}

TEST_F(TimeItemTest, RepairMovesTheLocalClockToTheServersTime) {
  // A 900-second offset lies outside the tolerance, so the first check fails.
  center.SetSwitches("time-offset 900");
  std::wstring text;
  ASSERT_EQ(CheckTimeDiffItem(text), 0);
  EXPECT_EQ(RepairTimeItem(text), 1);
  EXPECT_EQ(text, L"时间同步成功");
  EXPECT_EQ(CheckTimeDiffItem(text), 1) << "the clock now follows the centre";
  center.SetSwitches("empty timeinfo");
  // When the centre gives no time the repair returns 2, as the check does.
  EXPECT_EQ(RepairTimeItem(text), 2);
  EXPECT_EQ(text, L"获取服务器时间失败");
}

// Replies that no centre of ours sends: a "data" that is no date or not a text.
TEST(TimeItem, ReplyWithoutADate) {
  // A data directory of its own, with an actions folder and a link to the fixture pki, lets the
  // centre serve the timeinfo.json planted below.
  TrustDemoCa();
  TempDir data;
  std::filesystem::create_directories(data.File("actions"));
  std::filesystem::create_directory_symlink(DemoCenter::Fixtures() + "/pki", data.File("pki"));
  TempDir dir;
  // A text that is no date gives 0 and the sync-failure text; a number or an array gives 2, as no
  // time at all.
  for (const char* reply : {R"({"data":"abc"})", R"({"data":12345})", R"(["2026-01-01 00:00:00"])"}) {
    WriteWholeFile(data.File("actions/timeinfo.json"), reply);
    // A new centre is started for each reply with --data pointing at that directory, and the
    // address is seeded again for it.
    DemoCenter center{dir.Path(), {"--data", data.Path()}};
    ASSERT_TRUE(center.Running());
    Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\VRNQTavrinTool]\n\"InterfaceCenterAddress\"=\"" + center.Base() + "\"\n");
    std::wstring text;
    bool isText = std::string(reply).find("abc") != std::string::npos;
    EXPECT_EQ(CheckTimeDiffItem(text), isText ? 0 : 2) << reply;
    EXPECT_EQ(RepairTimeItem(text), isText ? 0 : 2) << reply;
    EXPECT_EQ(text, isText ? L"时间同步失败" : L"获取服务器时间失败") << reply;
  }
}

TEST(CheckDnsItem, ComparesEachHostWithItsExpectedAddresses) {
  struct Case {
    std::vector<DnsExpectation> list;
    int result;
    std::wstring text;
  } cases[] = {
      {{}, -2, L"未获取到DNS相关信息"},
      {{{"127.0.0.1", {"10.0.0.9", "127.0.0.1"}}}, 1, L" 域名127.0.0.1解析成功，解析值127.0.0.1，与期望结果一致；"},
      {{{"127.0.0.1", {"10.0.0.9"}}, {"host.invalid", {"10.0.0.3"}}},
       -1,
       L" 域名127.0.0.1解析成功，解析值127.0.0.1，与期望结果不一致； 域名host.invalid解析失败；"},
      {{{"https://127.0.0.1", {"127.0.0.1"}}, {"host.invalid", {"10.0.0.3"}}},
       0,
       L" 域名https://127.0.0.1解析成功，解析值127.0.0.1，与期望结果一致； 域名host.invalid解析失败；"},
      {{{"127.0.0.1", {}}}, -1, L" 域名127.0.0.1解析成功，解析值，与期望结果不一致；"},
  };
  for (const Case& c : cases) {
    {
      // The list is global state guarded by g_dnsExpectationsLock, so it is replaced under that
      // lock.
      std::lock_guard<std::mutex> lock(g_dnsExpectationsLock);
      g_dnsExpectations = c.list;
    }
    std::wstring text;
    EXPECT_EQ(CheckDnsItem(text), c.result) << c.list.size();
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
