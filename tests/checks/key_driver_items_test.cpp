// Items 2 and 3 and their repairs: Uninstall entries in the registry, keys over a fake sysfs tree, real
// resident programs, and a window of the test's thread that plays the software manager's part in the
// driver jobs.
#include <gtest/gtest.h>

#include <functional>

#include "CheckItems.h"
#include "KeyItems.h"
#include "SharedTypes.h"
#include "key_fixture.h"
#include "prefix_fixture.h"
#include "softhsm_token.h"
#include "usb_fixture.h"

namespace {

using keyitems::AddUninstallEntry;
using keyitems::kUninstall3003;
using keyitems::Record3003;

const wchar_t kResident[] = L"C:\\Drv\\Pelvanorth_certd3003.exe";

// Record for the 096E:0811 model: it has a CSP DLL and a file name but no reisterurl, which the
// install check fills in when this key is attached.
ToolInfo RecordGm() {
  ToolInfo tool;
  tool.csp = kCspEpass3000Gm;
  tool.cspdll = L"Pelvanorth_3000GM.dll";
  tool.vid = L"096E";
  tool.pid = L"0811";
  tool.version = L"1.0.0.1";
  tool.uploadurl = L"https://center.test/tools/gm.exe";
  tool.filename = L"certd3kGM_Pelvanorth.exe";
  return tool;
}

// A record of an unrelated CSP, used as a record that is no key driver and as a CSP that does not
// match.
ToolInfo RecordOther() {
  ToolInfo tool;
  tool.csp = L"Other CSP";
  tool.vid = L"1234";
  tool.pid = L"5678";
  tool.version = L"3.0";
  tool.reisterurl = L"OtherTool";
  tool.uploadurl = L"https://center.test/tools/other.exe";
  return tool;
}

// Uses at(), so an index past the end of the global list throws instead of reading past it.
ToolInfo& Record(size_t index) { return g_serverTools.at(index); }

// With no records item 2 returns -1, which is no verdict, while item 3 passes even though a key is
// attached.
TEST(KeyDriverInstallItem, EmptyServerListLeavesItemTwoWithoutVerdictAndItemThreePassed) {
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0703");
  ReplaceServerTools({});
  std::wstring text;
  EXPECT_EQ(CheckKeyDriverInstallItem(text), -1);
  EXPECT_EQ(text, L"未获取到任何驱动信息");
  EXPECT_EQ(CheckKeyDriverStatusItem(text), 1);
  EXPECT_EQ(text, L"驱动状态正常");
}

TEST(KeyDriverInstallItem, InstalledVersionAgainstTheOfferedOne) {
  UsbFixture usb;
  ReplaceServerTools({Record3003()});
  struct Case {
    const wchar_t* installedVersion;  // null: no Uninstall entry
    int result;
    const wchar_t* text;
  } cases[] = {
      {nullptr, -1, L"未安装任何USBKey驱动，请在“软件管理”中选择安装相关驱动"},
      {L"2.0.1.5", -2, L"有新版本的USBKey驱动可以更新，请在“软件管理”中更新驱动"},
      {L"2.0.1.10", 1, L"已安装最新版USBKey驱动"},
  };
  for (const Case& c : cases) {
    // The null case adds no entry; the later cases write the same Uninstall key again, replacing
    // its version.
    if (c.installedVersion) AddUninstallEntry(kUninstall3003, L"C:\\Drv\\uninst.exe", c.installedVersion);
    std::wstring text;
    EXPECT_EQ(CheckKeyDriverInstallItem(text), c.result) << c.result;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Record(0).installed, c.installedVersion ? 1 : 0);
    EXPECT_EQ(Record(0).upToDate, c.result == -2 ? 0 : 1);
  }
  // The Uninstall entry's program path is kept on the record, where the status item later finds
  // it.
  EXPECT_EQ(Record(0).probedPath, L"C:\\Drv\\uninst.exe");
}

// The 0811 key is attached but only the 3003 driver is installed, so the check returns -2, names
// the missing model, and fills in that record's reisterurl.
TEST(KeyDriverInstallItem, AttachedKeyWithoutItsDriverIsNamed) {
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0811");
  ToolInfo gm = RecordGm();
  ReplaceServerTools({Record3003(), gm});
  AddUninstallEntry(kUninstall3003, L"C:\\Drv\\uninst.exe", L"2.0.1.10");
  std::wstring text;
  EXPECT_EQ(CheckKeyDriverInstallItem(text), -2);
  EXPECT_EQ(text, L"未安装飞天国密USBKey驱动 ");
  EXPECT_EQ(Record(1).reisterurl, L"ePass3000GM-4FE7-A218-48BDAE051E2B_Pelvanorth");

  // An outdated driver beside it: the update advice wins over the per-model text.
  AddUninstallEntry(kUninstall3003, L"C:\\Drv\\uninst.exe", L"2.0.1.5");
  text.clear();
  EXPECT_EQ(CheckKeyDriverInstallItem(text), -2);
  EXPECT_EQ(text, L"有新版本的USBKey驱动可以更新，请在“软件管理”中更新驱动");
}

// The returned code is the CSP's: NTE_KEYSET_NOT_DEF before it is registered, 0 after. A record of
// another CSP leaves the module loaded even though its cspdll names the same file, and a second
// call with nothing left still returns 0.
TEST(UnloadCspModules, ErrorOfTheCspAndItsModulesFreed) {
  keyfix::SoftHsmToken::InstallModule(L"PelvanorthCsp11_3003.dll");
  ToolInfo tool = Record3003();
  ToolInfo other = RecordOther();
  other.cspdll = L"PelvanorthCsp11_3003.dll";
  ASSERT_NE(LoadLibraryW(L"PelvanorthCsp11_3003.dll"), nullptr);
  EXPECT_EQ(UnloadCspModules(other), static_cast<DWORD>(NTE_KEYSET_NOT_DEF));
  EXPECT_NE(GetModuleHandleW(L"PelvanorthCsp11_3003.dll"), nullptr) << "another CSP frees nothing";

  EXPECT_EQ(UnloadCspModules(tool), static_cast<DWORD>(NTE_KEYSET_NOT_DEF));
  EXPECT_EQ(GetModuleHandleW(L"PelvanorthCsp11_3003.dll"), nullptr);

  keyfix::SoftHsmToken::RegisterCsp(kCspEpass3003);
  ASSERT_NE(LoadLibraryW(L"PelvanorthCsp11_3003.dll"), nullptr);
  EXPECT_EQ(UnloadCspModules(tool), 0u);
  EXPECT_EQ(GetModuleHandleW(L"PelvanorthCsp11_3003.dll"), nullptr);
  EXPECT_EQ(UnloadCspModules(tool), 0u) << "nothing left to free";
}

class KeyDriverStatus : public testing::Test {
 protected:
  void SetUp() override {
    usb.AddDevice("1-1", "096e", "0703");
    ToolInfo tool = Record3003();
    tool.installed = 1;
    tool.upToDate = 1;
    tool.probedPath = L"C:\\Drv\\uninst.exe";
    ReplaceServerTools({tool});
  }
  void TearDown() override { keyitems::KillProgramsAt(kResident); }

  // Clears the text first so each call's message is compared on its own.
  int Check() {
    text.clear();
    return CheckKeyDriverStatusItem(text);
  }

  UsbFixture usb;
  std::wstring text;
};

// The states in order: record not installed gives NOT_INSTALLED; installed without the resident
// program gives NOT_RUNNING with C:\Drv as the install folder; running with the CSP unregistered
// gives CSP_FAILED; registered gives OK. Without the key the check passes even when the record is
// not installed.
TEST_F(KeyDriverStatus, StateOfTheAttachedKeysDriver) {
  Record(0).installed = 0;
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(text, L"驱动状态异常");
  EXPECT_EQ(Record(0).driverState, DRIVER_STATE_NOT_INSTALLED);
  EXPECT_EQ(Record(0).keyPresent, 1);

  Record(0).installed = 1;
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(Record(0).driverState, DRIVER_STATE_NOT_RUNNING);
  EXPECT_EQ(Record(0).installFolder, L"C:\\Drv");

  {
    keyitems::RunningProgram resident(kResident);
    EXPECT_EQ(Check(), 0);
    EXPECT_EQ(text, L"驱动状态异常");
    EXPECT_EQ(Record(0).driverState, DRIVER_STATE_CSP_FAILED);

    keyfix::SoftHsmToken::RegisterCsp(kCspEpass3003);
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(text, L"驱动状态正常");
    EXPECT_EQ(Record(0).driverState, DRIVER_STATE_OK);
  }

  usb.Remove("1-1");
  Record(0).installed = 0;
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(Record(0).keyPresent, 0);
}

TEST_F(KeyDriverStatus, RepairStartsTheResidentProgramOnlyUnderAPlainName) {
  keyfix::SoftHsmToken::RegisterCsp(kCspEpass3003);
  EXPECT_EQ(Check(), 0);
  ASSERT_EQ(Record(0).driverState, DRIVER_STATE_NOT_RUNNING);

  // Absent: nothing to start, nothing changes.
  text = L"驱动状态已修复";
  // With no program at kResident the repair returns 1 and leaves the text and the state as they
  // were.
  EXPECT_EQ(RepairKeyDriverStatusItem(0, text), 1);
  EXPECT_EQ(text, L"驱动状态已修复");
  EXPECT_EQ(Record(0).driverState, DRIVER_STATE_NOT_RUNNING);

  // A file that is no program.
  keyitems::PlaceProgram(kResident);
  // A three-byte file at the program's path cannot be started, so the repair fails.
  std::filesystem::resize_file(*layer::ToLinuxPath(kResident), 3);
  EXPECT_EQ(RepairKeyDriverStatusItem(0, text), 0);
  EXPECT_EQ(text, L"驱动启动失败");

  // A server name that leaves the folder is never run.
  keyitems::PlaceProgram(L"C:\\Pelvanorth_certd3003.exe");
  // A name with a parent step points outside the install folder; the repair refuses it although a
  // program exists there, and nothing is started.
  Record(0).filename = L"..\\Pelvanorth_certd3003.exe";
  EXPECT_EQ(RepairKeyDriverStatusItem(0, text), 0);
  EXPECT_EQ(text, L"驱动启动失败");
  EXPECT_FALSE(IsProcessRunning(L"C:\\Pelvanorth_certd3003.exe", L"Pelvanorth_certd3003.exe"));

  Record(0).filename = L"Pelvanorth_certd3003.exe";
  keyitems::PlaceProgram(kResident);
  text = L"驱动状态已修复";
  // With a plain name and a real program the repair starts it and sets OK, after which the check
  // passes.
  EXPECT_EQ(RepairKeyDriverStatusItem(0, text), 1);
  EXPECT_EQ(text, L"驱动状态已修复");
  EXPECT_EQ(Record(0).driverState, DRIVER_STATE_OK);
  EXPECT_TRUE(IsProcessRunning(kResident, L"Pelvanorth_certd3003.exe"));
  EXPECT_EQ(Check(), 1);
}

TEST_F(KeyDriverStatus, RepairWithoutKeyDriverOrRecord) {
  text = L"before";
  // Index 1 is past the single record, so there is no record to repair.
  EXPECT_EQ(RepairKeyDriverStatusItem(1, text), 0);
  EXPECT_EQ(text, L"未获取目标驱动信息，修复失败");

  Record(0).installed = 0;
  EXPECT_EQ(RepairKeyDriverStatusItem(0, text), 0);
  EXPECT_EQ(text, L"驱动未安装");

  usb.Remove("1-1");
  text = L"before";
  // With the key removed the repair returns 1 and leaves the text untouched.
  EXPECT_EQ(RepairKeyDriverStatusItem(0, text), 1);
  EXPECT_EQ(text, L"before");

  // The repair of all keys' drivers goes through the whole list.
  EXPECT_EQ(RepairAllKeyDriverStatus(text), 1);
  EXPECT_EQ(text, L"驱动状态已修复");
}

// The software manager's part: WM_TOOL_INSTALL and WM_TOOL_UNINSTALL, each ended with SignalToolJobDone.
enum class Manager {
  Installs,           // the install marks the record installed and current
  Fails,              // the install ends without changing the record
  UninstallEndsLater, // the uninstaller ends after the message (a message of its own)
};

// What the window saw for each job: the message, its wParam, and whether the uninstaller had ended
// by then.
struct ToolJob {
  UINT message;
  WPARAM windowIndex;
  bool uninstallerEnded;  // at the time of the job
};

// A private message the window posts to itself, so the uninstaller's end is reported after the
// uninstall job has been handled.
const UINT kUninstallerEnded = WM_APP + 77;
Manager g_manager = Manager::Installs;
std::vector<ToolJob> g_jobs;
bool g_uninstallerEnded = false;

// wParam counts from the end of the list: index 0 is the last record, and with three records index
// 2 is record 0. An index past the end wraps around as size_t and fails the bound check, so
// nothing is marked.
void MarkRecord(WPARAM windowIndex, int installed) {
  EnterCriticalSection(&g_serverToolsLock);
  size_t record = g_serverTools.size() - 1 - windowIndex;
  if (record < g_serverTools.size()) g_serverTools[record].installed = g_serverTools[record].upToDate = installed;
  LeaveCriticalSection(&g_serverToolsLock);
}

// Logs each job, updates the record as the manager would, and signals the job event the repair
// waits on.
LRESULT CALLBACK ManagerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TOOL_INSTALL:
      g_jobs.push_back({msg, wParam, g_uninstallerEnded});
      if (g_manager != Manager::Fails) MarkRecord(wParam, 1);
      SignalToolJobDone();
      return 0;
    case WM_TOOL_UNINSTALL:
      g_jobs.push_back({msg, wParam, g_uninstallerEnded});
      MarkRecord(wParam, 0);
      SignalToolJobDone();
      // With UninstallEndsLater the second signal comes from the posted message, after this
      // procedure has returned; otherwise both signals are given now.
      if (g_manager == Manager::UninstallEndsLater) {
        PostMessageW(hwnd, kUninstallerEnded, 0, 0);
      } else {
        g_uninstallerEnded = true;
        SignalToolJobDone();  // both ends before the repair wakes: they must not merge
      }
      return 0;
    case kUninstallerEnded:
      g_uninstallerEnded = true;
      SignalToolJobDone();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Each test gets a fresh job log, the Installs behaviour and a new window of the
// SoftwareManagerPart class on this thread as g_hRepairWnd; the job event is created only once.
class DriverJobs : public testing::Test {
 protected:
  void SetUp() override {
    g_jobs.clear();
    g_uninstallerEnded = false;
    g_manager = Manager::Installs;
    // Manual-reset and created set, so a job that is not waited on does not block the next one.
    if (!g_toolJobDone) g_toolJobDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ManagerProc;
    wc.lpszClassName = L"SoftwareManagerPart";
    // On later SetUps the class already exists and this call fails; only the window's creation is
    // asserted.
    RegisterClassW(&wc);
    g_hRepairWnd = CreateWindowExW(0, L"SoftwareManagerPart", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_hRepairWnd, nullptr);
  }
  void TearDown() override { DestroyWindow(g_hRepairWnd); }

  // Runs a repair on a worker thread while this thread serves the window, until the repair has ended.
  int Repair(const std::function<int(std::wstring&)>& repair) {
    // Work points into this frame, which stays alive because the function waits for the thread to
    // end before it returns.
    struct Work {
      const std::function<int(std::wstring&)>* repair;
      std::wstring* text;
      int result;
    } work{&repair, &text, -100};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto* w = static_cast<Work*>(p);
          w->result = (*w->repair)(*w->text);
          return 0;
        },
        &work, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    // Messages are dispatched every 5 ms while the thread runs, because the window's procedure
    // only runs when this thread dispatches; without it the jobs sent to the window would not be
    // handled.
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    } while (WaitForSingleObject(thread, 5) == WAIT_TIMEOUT);
    CloseHandle(thread);
    // Left set for the next job.
    EXPECT_EQ(WaitForSingleObject(g_toolJobDone, 0), WAIT_OBJECT_0);
    return work.result;
  }

  UsbFixture usb;
  std::wstring text;
};

// The cases: installed; the install fails; index 3 is past the three records and fails before any
// job; a record without uploadurl succeeds with no job. The third argument 2 reaches the window as
// wParam.
TEST_F(DriverJobs, InstallOfAnAttachedKeysDriver) {
  usb.AddDevice("1-1", "096e", "0703");
  struct Case {
    const char* what;
    Manager manager;
    int toolIndex;
    bool uploadurl;
    int result;
    const wchar_t* text;
    size_t jobs;
  } cases[] = {
      {"installed", Manager::Installs, 0, true, 1, L"USBKey驱动修复成功", 1},
      {"install failed", Manager::Fails, 0, true, 0, L"USBKey驱动修复失败", 1},
      {"no such record", Manager::Installs, 3, true, 0, L"未获取目标驱动信息，修复失败", 0},
      {"nothing to download", Manager::Installs, 0, false, 1, L"USBKey驱动修复成功", 0},
  };
  for (const Case& c : cases) {
    ToolInfo tool = Record3003();
    if (!c.uploadurl) tool.uploadurl.clear();
    ReplaceServerTools({tool, RecordGm(), RecordOther()});
    g_jobs.clear();
    g_manager = c.manager;
    EXPECT_EQ(Repair([&](std::wstring& t) { return InstallKeyDriver(t, c.toolIndex, 2); }), c.result) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    ASSERT_EQ(g_jobs.size(), c.jobs) << c.what;
    if (c.jobs) {
      EXPECT_EQ(g_jobs[0].message, static_cast<UINT>(WM_TOOL_INSTALL)) << c.what;
      EXPECT_EQ(g_jobs[0].windowIndex, 2u) << c.what;
    }
  }
}

// The repair fails without a job both when g_hRepairWnd is null and when it names a destroyed
// window; a new window is made at the end so TearDown has one to destroy.
TEST_F(DriverJobs, NoWindowToTakeTheJobEndsTheRepair) {
  usb.AddDevice("1-1", "096e", "0703");
  ReplaceServerTools({Record3003()});
  HWND window = g_hRepairWnd;
  for (HWND gone : {static_cast<HWND>(nullptr), window}) {
    if (gone) DestroyWindow(gone);
    g_hRepairWnd = gone;
    EXPECT_EQ(Repair([](std::wstring& t) { return InstallKeyDriver(t, 0, 2); }), 0);
    EXPECT_EQ(text, L"USBKey驱动修复失败");
  }
  EXPECT_TRUE(g_jobs.empty());
  g_hRepairWnd = CreateWindowExW(0, L"SoftwareManagerPart", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// The record is installed but its CSP cannot be opened, so the status repair uninstalls and then
// reinstalls; for both manager kinds the install job must come only after the uninstaller's end.
TEST_F(DriverJobs, ReinstallWaitsForBothEndsOfTheUninstall) {
  usb.AddDevice("1-1", "096e", "0703");
  AddUninstallEntry(kUninstall3003, L"C:\\Drv\\uninst.exe", L"2.0.1.10");
  for (Manager manager : {Manager::Installs, Manager::UninstallEndsLater}) {
    ToolInfo tool = Record3003();
    tool.installed = tool.upToDate = 1;
    ReplaceServerTools({tool});  // its CSP is not registered: it cannot be opened
    g_jobs.clear();
    g_uninstallerEnded = false;
    g_manager = manager;
    EXPECT_EQ(Repair([](std::wstring& t) { return RepairKeyDriverStatusItem(0, t); }), 1);
    EXPECT_EQ(text, L"USBKey驱动修复成功");
    EXPECT_EQ(Record(0).driverState, DRIVER_STATE_OK);
    ASSERT_EQ(g_jobs.size(), 2u);
    EXPECT_EQ(g_jobs[0].message, static_cast<UINT>(WM_TOOL_UNINSTALL));
    EXPECT_EQ(g_jobs[1].message, static_cast<UINT>(WM_TOOL_INSTALL));
    EXPECT_TRUE(g_jobs[1].uninstallerEnded);
  }
}

// Only key-model records get a job: the other CSP, first in the list, gets none, and the 3003
// record at position 1 of 2 is wParam 0, matching MarkRecord's counting from the end.
TEST_F(DriverJobs, RepairOfItemTwoWorksOnTheKeyModelsOnly) {
  struct Case {
    const char* what;
    bool keyAttached;
    const wchar_t* installedVersion;  // of the 3003 driver, null: not installed
    Manager manager;
    int result;
    const wchar_t* text;
    size_t jobs;
  } cases[] = {
      {"missing driver installed", true, nullptr, Manager::Installs, 1, L"USBKey驱动修复成功", 1},
      {"missing driver not installed", true, nullptr, Manager::Fails, 0, L"USBKey驱动修复失败", 1},
      {"outdated driver updated", false, L"2.0.1.5", Manager::Installs, 1, L"USBKey驱动修复成功", 1},
      {"outdated driver not updated", false, L"2.0.1.5", Manager::Fails, 0, L"USBKey驱动更新失败", 1},
      {"nothing to do", false, nullptr, Manager::Installs, 1, L"USBKey驱动修复成功", 0},
  };
  for (const Case& c : cases) {
    if (c.keyAttached) {
      usb.AddDevice("1-1", "096e", "0703");
    } else {
      usb.Remove("1-1");
    }
    if (c.installedVersion) {
      AddUninstallEntry(kUninstall3003, L"C:\\Drv\\uninst.exe", c.installedVersion);
    } else {
      keyitems::RemoveUninstallEntry(kUninstall3003);
    }
    // A record of another CSP, not installed and downloadable, is no key driver.
    ReplaceServerTools({RecordOther(), Record3003()});
    g_jobs.clear();
    g_manager = c.manager;
    // The plain repair function converts to the std::function that Repair takes.
    EXPECT_EQ(Repair(RepairKeyDriverInstallItem), c.result) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    ASSERT_EQ(g_jobs.size(), c.jobs) << c.what;
    if (c.jobs) {
      EXPECT_EQ(g_jobs[0].windowIndex, 0u) << c.what;
    }
  }
}

}  // namespace
