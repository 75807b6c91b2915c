// Autostart: the scheduled task made, kept, updated and deleted; the Run value as its fallback; and the
// one-time migration of the notice settings.
#include <gtest/gtest.h>

#include <string>

#include "AppSettings.h"
#include "CTaskSchedule.h"
#include "layer/registry.h"
#include "layer/taskschd.h"
#include "prefix_fixture.h"
#include "task_store.h"
#include "taskschd.h"
#include "windows.h"

namespace {

using tavrin::test::Ref;
using tavrin::test::Text;

// Empty VARIANT passed for the Task Scheduler's optional arguments, such as user, password and
// security descriptor, so the service uses its own defaults.
VARIANT Empty() { return tavrin::test::EmptyVariant(); }

// Path of the running test executable, which the code under test is expected to write into the
// task and into the Run value; the count GetModuleFileNameW returns cuts the string to the path
// without the rest of the buffer.
std::wstring Program() {
  wchar_t path[400];
  DWORD n = GetModuleFileNameW(nullptr, path, 400);
  return std::wstring(path, n);
}

// What Stored reads back from the scheduler. When the folder or task is missing, exists stays
// false and the other fields keep these defaults; runLevel starts at LUA, so only a task that asks
// for the highest level matches TASK_RUNLEVEL_HIGHEST.
struct StoredTask {
  bool exists = false;
  std::wstring path, arguments;
  TASK_RUNLEVEL_TYPE runLevel = TASK_RUNLEVEL_LUA;
  LONG logonTriggers = 0;
};

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }

  // Opens the task folder under the root folder. With create set, a missing folder is made. Gives
  // false when the service cannot be reached, the root cannot be opened, or the folder is absent
  // and cannot or may not be made.
  static bool Folder(Ref<ITaskFolder>& folder, bool create) {
    Ref<ITaskService> service;
    Ref<ITaskFolder> root;
    if (!tavrin::test::ConnectTaskService(service) || FAILED(service->GetFolder(Text(L"\\"), &root))) return false;
    if (SUCCEEDED(root->GetFolder(Text(kTaskFolderPath), &folder))) return true;
    return create && SUCCEEDED(root->CreateFolder(Text(kTaskFolderPath), Empty(), &folder));
  }

  // Reads the program's registered task. The action's path and arguments come from
  // StoredExecAction by the task's full path (folder, backslash, name), and the triggers are
  // counted by type.
  static StoredTask Stored() {
    StoredTask t;
    Ref<ITaskFolder> folder;
    Ref<IRegisteredTask> task;
    Ref<ITaskDefinition> def;
    Ref<ITriggerCollection> triggers;
    Ref<IPrincipal> principal;
    if (!Folder(folder, false) || FAILED(folder->GetTask(Text(kTaskName), &task))) return t;
    t.exists = true;
    tavrin::test::StoredExecAction(std::wstring(kTaskFolderPath) + L"\\" + kTaskName, &t.path, &t.arguments);
    task->get_Definition(&def);
    def->get_Triggers(&triggers);
    // Trigger collections are 1-based; the loop ends at the first index get_Item refuses, so every
    // trigger is visited once.
    for (LONG i = 1;; ++i) {
      Ref<ITrigger> trigger;
      TASK_TRIGGER_TYPE2 type{};
      if (FAILED(triggers->get_Item(i, &trigger))) break;
      trigger->get_Type(&type);
      if (type == TASK_TRIGGER_LOGON) ++t.logonTriggers;
    }
    def->get_Principal(&principal);
    principal->get_RunLevel(&t.runLevel);
    return t;
  }

  // A task made by an earlier copy of the program, with `path` and `arguments`.
  static void StoreTask(const std::wstring& path, const wchar_t* arguments) {
    Ref<ITaskService> service;
    Ref<ITaskFolder> folder;
    ASSERT_TRUE(Folder(folder, true));
    ASSERT_TRUE(tavrin::test::ConnectTaskService(service));
    Ref<ITaskDefinition> def;
    Ref<IActionCollection> actions;
    Ref<IAction> action;
    Ref<IExecAction> exec;
    Ref<IRegisteredTask> task;
    // The definition gets only an exec action: no trigger and the default principal. This lets the
    // tests tell an updated task from this one.
    service->NewTask(0, &def);
    def->get_Actions(&actions);
    actions->Create(TASK_ACTION_EXEC, &action);
    action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec));
    exec->put_Path(Text(path));
    exec->put_Arguments(Text(arguments));
    // TASK_CREATE_OR_UPDATE replaces a task of the same name, so each pass of the loop in the
    // second test starts from a fresh earlier task.
    ASSERT_EQ(folder->RegisterTaskDefinition(Text(kTaskName), def.p, TASK_CREATE_OR_UPDATE, Empty(), Empty(),
                                             TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &task),
              S_OK);
  }

  // Reads the Run value under HKCU; present is true only when the key opens, the value reads and
  // its type is REG_SZ, else "" comes back. The size given is one wchar_t short of the zeroed
  // buffer, so a stored string without a terminator still ends in zero.
  static std::wstring RunValue(bool* present = nullptr) {
    wchar_t text[300] = {};
    DWORD type = 0, size = sizeof(text) - sizeof(wchar_t);
    HKEY key = nullptr;
    bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) == ERROR_SUCCESS &&
              RegQueryValueExW(key, kRunValueName, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) ==
                  ERROR_SUCCESS && type == REG_SZ;
    if (key) RegCloseKey(key);
    if (present) *present = ok;
    return ok ? text : L"";
  }
};

TEST_F(AutostartTest, CreateTaskMakesTheTaskAndKeepsItForTheSameProgram) {
  CTaskSchedule schedule;
  EXPECT_EQ(schedule.InitCom(), 1);
  EXPECT_EQ(schedule.InitCom(), 1);  // security already set counts as ready
  ASSERT_EQ(schedule.CreateTask(), 1);
  StoredTask t = Stored();
  ASSERT_TRUE(t.exists);
  EXPECT_EQ(t.path, Program());
  EXPECT_EQ(t.arguments, L"-onstart");
  EXPECT_EQ(t.logonTriggers, 1);
  // One logon trigger and the highest run level are what CreateTask writes.
  EXPECT_EQ(t.runLevel, TASK_RUNLEVEL_HIGHEST);
  // The same program again: nothing is registered, so a refused registration does not matter.
  layer::SetTaskSchedulerSwitches({.unavailable = false, .refuseRegistration = true});
  EXPECT_EQ(schedule.CreateTask(), 1);
}

TEST_F(AutostartTest, CreateTaskPointsAnEarlierTaskAtTheProgram) {
  std::wstring upper = Program();
  for (wchar_t& c : upper) c = towupper(c);
  // First a task for another program's path, then one whose path differs from Program() only in
  // letter case. StoreTask replaces the task each time, so every pass tests one earlier task
  // alone.
  for (const std::wstring& earlier : {std::wstring(L"C:\\Old Folder\\VRNQTavrin.exe"), upper}) {
    StoreTask(earlier, L"-x");
    CTaskSchedule schedule;
    ASSERT_EQ(schedule.CreateTask(), 1);
    StoredTask t = Stored();
    EXPECT_EQ(t.path, Program()) << "letter case counts";
    EXPECT_EQ(t.arguments, L"-onstart");
  }
}

// With the service unavailable, both CreateTask and DeleteTask give 0. With registration refused,
// CreateTask gives 0 and leaves no task behind.
TEST_F(AutostartTest, CreateTaskFailsWithoutTheServiceOrTheRightToRegister) {
  CTaskSchedule schedule;
  layer::SetTaskSchedulerSwitches({.unavailable = true, .refuseRegistration = false});
  EXPECT_EQ(schedule.CreateTask(), 0);
  EXPECT_EQ(schedule.DeleteTask(), 0);
  layer::SetTaskSchedulerSwitches({.unavailable = false, .refuseRegistration = true});
  EXPECT_EQ(schedule.CreateTask(), 0);
  EXPECT_FALSE(Stored().exists);
}

// DeleteTask gives 1 when there is no folder and 0 when the folder lacks the task. After
// CreateTask it gives 1, deletes the task and keeps the folder.
TEST_F(AutostartTest, DeleteTaskByFolderAndTask) {
  CTaskSchedule schedule;
  EXPECT_EQ(schedule.DeleteTask(), 1) << "no folder: nothing to delete";
  Ref<ITaskFolder> folder;
  ASSERT_TRUE(Folder(folder, true));
  EXPECT_EQ(schedule.DeleteTask(), 0) << "folder without the task";
  ASSERT_EQ(schedule.CreateTask(), 1);
  EXPECT_EQ(schedule.DeleteTask(), 1);
  EXPECT_FALSE(Stored().exists);
  Ref<ITaskFolder> still;
  EXPECT_TRUE(Folder(still, false)) << "the folder stays";
}

TEST_F(AutostartTest, RunValueHoldsTheQuotedProgramAndGoesAway) {
  // The path is quoted so that spaces in it keep it one argument, then "-onstart" follows.
  const std::wstring expected = L"\"" + Program() + L"\" -onstart";
  SetAutoRunValue(0);  // absent: no error, nothing made
  bool present = true;
  RunValue(&present);
  EXPECT_FALSE(present);
  SetAutoRunValue(1);
  EXPECT_EQ(RunValue(), expected);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  const wchar_t stale[] = L"C:\\Old\\VRNQTavrin.exe -onstart";
  // sizeof stale counts the terminating zero, which RegSetValueExW expects to be included for
  // REG_SZ.
  RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(stale), sizeof stale);
  RegCloseKey(key);
  // Mode 2 rewrites a value that points at another path with the current program.
  SetAutoRunValue(2);
  EXPECT_EQ(RunValue(), expected);
  SetAutoRunValue(0);
  RunValue(&present);
  EXPECT_FALSE(present);
}

// Reads a value from the settings key opened without create. present reports whether the key
// opened and the query succeeded; the value is 0 otherwise, and its type is not checked.
DWORD ReadDword(const wchar_t* name, bool* present) {
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value, type = 0;
  *present = OpenSettingsKey(false, &key) == ERROR_SUCCESS &&
             RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return value;
}

// The first migration sets both notice values to 0 and writes the reset flag as 1. Once the flag
// is there, a later migration leaves a value the user set back to 1.
TEST(NoticeMigration, SwitchesNoticesOffOncePerMachine) {
  HKEY key = nullptr;
  ASSERT_EQ(OpenSettingsKey(true, &key), ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExW(key, kUpdateNoticeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegSetValueExW(key, kAutoNotifyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  MigrateNoticeSettings();
  bool present = false;
  EXPECT_EQ(ReadDword(kNoticeResetFlagValue, &present), 1u);
  EXPECT_TRUE(present);
  EXPECT_EQ(ReadDword(kUpdateNoticeValue, &present), 0u);
  EXPECT_EQ(ReadDword(kAutoNotifyValue, &present), 0u);
  // The user switches them on again: a later start leaves them.
  ASSERT_EQ(OpenSettingsKey(true, &key), ERROR_SUCCESS);
  RegSetValueExW(key, kUpdateNoticeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  MigrateNoticeSettings();
  EXPECT_EQ(ReadDword(kUpdateNoticeValue, &present), 1u);
}

TEST(NoticeMigration, RefusedKeyWritesNothing) {
  HKEY key = nullptr;
  ASSERT_EQ(OpenSettingsKey(true, &key), ERROR_SUCCESS);  // the key exists, its values cannot be set
  RegCloseKey(key);
  // Denies writes to the tool settings key in HKLM in the settings view. The key was created just
  // before, so only the writing of values fails.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, kToolSettingsKey, kSettingsView, true), ERROR_SUCCESS);
  MigrateNoticeSettings();
  bool present = true;
  ReadDword(kNoticeResetFlagValue, &present);
  // With writes refused, not even the reset flag is stored.
  EXPECT_FALSE(present);
}

}  // namespace
