// The layer's Task Scheduler: folders and tasks kept in the prefix, read back by another service object,
// the platform's error results for missing folders and tasks, and the test switches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "layer/paths.h"
#include "layer/taskschd.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "task_store.h"
#include "taskschd.h"
#include "windows.h"

namespace {

using tavrin::test::Ref;
using tavrin::test::Text;

// Takes ownership of the BSTR; the length comes from SysStringLen, so embedded nulls survive, and
// a null BSTR gives an empty string.
std::wstring Take(BSTR s) {
  std::wstring out(s ? s : L"", SysStringLen(s));
  SysFreeString(s);
  return out;
}

VARIANT Empty() { return tavrin::test::EmptyVariant(); }

class TaskSchedulerTest : public ::testing::Test {
 protected:
  // Refs declared in a test body are released when the body ends, which happens before TearDown
  // calls CoUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }

  HRESULT Connect(Ref<ITaskService>& service) {
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                  reinterpret_cast<void**>(&service));
    // A failed creation's HRESULT is returned as is, so tests can compare exact error codes.
    if (FAILED(hr)) return hr;
    return service->Connect(Empty(), Empty(), Empty(), Empty());
  }

  void Root(Ref<ITaskService>& service, Ref<ITaskFolder>& root) {
    // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
    ASSERT_EQ(Connect(service), S_OK);
    ASSERT_EQ(service->GetFolder(Text(L"\\"), &root), S_OK);
  }

  // A definition with one exec action, one logon trigger and the highest run level, registered as `name`.
  HRESULT RegisterExec(ITaskService* service, ITaskFolder* folder, const wchar_t* name, const wchar_t* path,
                       const wchar_t* arguments, LONG flags = TASK_CREATE_OR_UPDATE) {
    Ref<ITaskDefinition> def;
    Ref<IActionCollection> actions;
    Ref<IAction> action;
    Ref<IExecAction> exec;
    Ref<ITriggerCollection> triggers;
    Ref<ITrigger> trigger;
    Ref<IPrincipal> principal;
    // EXPECT, not ASSERT, because this helper returns an HRESULT; failed steps are recorded, and
    // the registration result still reaches the caller.
    EXPECT_EQ(service->NewTask(0, &def), S_OK);
    EXPECT_EQ(def->get_Actions(&actions), S_OK);
    EXPECT_EQ(actions->Create(TASK_ACTION_EXEC, &action), S_OK);
    EXPECT_EQ(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec)), S_OK);
    EXPECT_EQ(exec->put_Path(Text(path)), S_OK);
    EXPECT_EQ(exec->put_Arguments(Text(arguments)), S_OK);
    EXPECT_EQ(def->get_Triggers(&triggers), S_OK);
    EXPECT_EQ(triggers->Create(TASK_TRIGGER_LOGON, &trigger), S_OK);
    EXPECT_EQ(def->get_Principal(&principal), S_OK);
    EXPECT_EQ(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST), S_OK);
    Ref<IRegisteredTask> task;
    // The registered task comes back into a local Ref and is released on return, so only the
    // HRESULT reaches the caller.
    return folder->RegisterTaskDefinition(Text(name), def.p, flags, Empty(), Empty(), TASK_LOGON_INTERACTIVE_TOKEN,
                                          Empty(), &task);
  }
};

TEST_F(TaskSchedulerTest, FoldersAndTasksMissingGiveFileNotFound) {
  Ref<ITaskService> service;
  Ref<ITaskFolder> root, folder, again;
  Root(service, root);
  const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(root->GetFolder(Text(L"A\\B"), &folder), kNotFound);
  // A failed GetFolder leaves its out pointer null.
  EXPECT_EQ(folder.p, nullptr);
  ASSERT_EQ(root->CreateFolder(Text(L"A\\B"), Empty(), &folder), S_OK);  // the parents are made too
  // The lambda fills a BSTR for Take, which frees it.
  EXPECT_EQ(Take([&] { BSTR p = nullptr; folder->get_Path(&p); return p; }()), L"\\A\\B");
  // Creating an existing folder fails rather than returning the existing one.
  EXPECT_EQ(root->CreateFolder(Text(L"A\\B"), Empty(), &again), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
  // The store's folders are the user's alone, like the rest of the prefix.
  std::string store = layer::ToLinuxPath(layer::TaskStoreFolder()).value_or("");
  // The empty string checks the store folder itself; the mask keeps only the permission bits.
  for (const char* below : {"", "/A", "/A/B"}) {
    struct stat st {};
    ASSERT_EQ(stat((store + below).c_str(), &st), 0) << below;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << below;
  }
  Ref<IRegisteredTask> task;
  EXPECT_EQ(folder->GetTask(Text(L"T"), &task), kNotFound);
  EXPECT_EQ(folder->DeleteTask(Text(L"T"), 0), kNotFound);
  // Names never leave the store.
  Ref<ITaskFolder> bad;
  // A tab is refused in a folder name, though a tab in an exec path is stored verbatim.
  for (const wchar_t* name : {L"..", L"A\\..\\..", L"x/y", L"a\tb"})
    EXPECT_EQ(root->CreateFolder(Text(name), Empty(), &bad), E_INVALIDARG) << layer::ToUtf8(name);
}

TEST_F(TaskSchedulerTest, RegisteredTaskReadsBackInAnotherServiceAndUpdates) {
  {
    Ref<ITaskService> service;
    Ref<ITaskFolder> root, folder;
    Root(service, root);
    ASSERT_EQ(root->CreateFolder(Text(L"V\\V"), Empty(), &folder), S_OK);
    EXPECT_EQ(RegisterExec(service.p, folder.p, L"T", L"C:\\Program Files\\a%b\tc.exe", L"-onstart"), S_OK);
    // TASK_CREATE on an existing name and TASK_UPDATE on a missing one both fail and leave T
    // unchanged.
    EXPECT_EQ(RegisterExec(service.p, folder.p, L"T", L"C:\\x.exe", L"-x", TASK_CREATE),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(RegisterExec(service.p, folder.p, L"U", L"C:\\x.exe", L"-x", TASK_UPDATE),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
  Ref<ITaskService> service;
  Ref<ITaskFolder> folder;
  ASSERT_EQ(Connect(service), S_OK);
  ASSERT_EQ(service->GetFolder(Text(L"\\v\\v"), &folder), S_OK);  // names match without regard to case
  Ref<IRegisteredTask> task;
  ASSERT_EQ(folder->GetTask(Text(L"T"), &task), S_OK);
  Ref<ITaskDefinition> def;
  Ref<IActionCollection> actions;
  Ref<IAction> action;
  Ref<IExecAction> exec;
  ASSERT_EQ(task->get_Definition(&def), S_OK);
  ASSERT_EQ(def->get_Actions(&actions), S_OK);
  LONG count = 0;
  actions->get_Count(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(actions->get_Item(0, &action), E_INVALIDARG);  // numbered from 1
  ASSERT_EQ(actions->get_Item(1, &action), S_OK);
  ASSERT_EQ(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec)), S_OK);
  BSTR path = nullptr, args = nullptr;
  exec->get_Path(&path);
  exec->get_Arguments(&args);
  EXPECT_EQ(Take(path), L"C:\\Program Files\\a%b\tc.exe");
  EXPECT_EQ(Take(args), L"-onstart");
  Ref<ITriggerCollection> triggers;
  Ref<ITrigger> trigger;
  Ref<IPrincipal> principal;
  TASK_TRIGGER_TYPE2 type{};
  TASK_RUNLEVEL_TYPE level{};
  TASK_LOGON_TYPE logon{};
  ASSERT_EQ(def->get_Triggers(&triggers), S_OK);
  ASSERT_EQ(triggers->get_Item(1, &trigger), S_OK);
  trigger->get_Type(&type);
  EXPECT_EQ(type, TASK_TRIGGER_LOGON);
  ASSERT_EQ(def->get_Principal(&principal), S_OK);
  principal->get_RunLevel(&level);
  principal->get_LogonType(&logon);
  EXPECT_EQ(level, TASK_RUNLEVEL_HIGHEST);
  EXPECT_EQ(logon, TASK_LOGON_INTERACTIVE_TOKEN);

  // A changed definition reaches the store only when registered again.
  ASSERT_EQ(exec->put_Path(Text(L"C:\\moved.exe")), S_OK);
  // StoredExecAction connects its own service, so it shows what the store holds, not the live
  // definition edited here.
  auto storedPath = [] {
    std::wstring path;
    tavrin::test::StoredExecAction(L"V\\V\\T", &path);
    return path;
  };
  EXPECT_EQ(storedPath(), L"C:\\Program Files\\a%b\tc.exe");
  Ref<IRegisteredTask> again;
  ASSERT_EQ(folder->RegisterTaskDefinition(Text(L"T"), def.p, TASK_CREATE_OR_UPDATE, Empty(), Empty(),
                                           TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &again),
            S_OK);
  EXPECT_EQ(storedPath(), L"C:\\moved.exe");
  EXPECT_EQ(folder->DeleteTask(Text(L"T"), 0), S_OK);
  // After the delete StoredExecAction fails and leaves path empty.
  EXPECT_EQ(storedPath(), L"");
}

TEST_F(TaskSchedulerTest, SwitchesMakeTheServiceUnavailableOrRefuseRegistrations) {
  Ref<ITaskService> first;
  Ref<ITaskFolder> root;
  Root(first, root);
  // The switches are set through the layer and apply to services already connected, as with first
  // here.
  layer::SetTaskSchedulerSwitches({.unavailable = false, .refuseRegistration = true});
  EXPECT_EQ(RegisterExec(first.p, root.p, L"T", L"C:\\a.exe", L""), E_ACCESSDENIED);
  Ref<IRegisteredTask> task;
  // A refused registration stores nothing.
  EXPECT_EQ(root->GetTask(Text(L"T"), &task), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  layer::SetTaskSchedulerSwitches({.unavailable = true, .refuseRegistration = false});
  Ref<ITaskService> second;
  EXPECT_EQ(Connect(second), HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));
  Ref<ITaskFolder> none;
  // Connect failed, but the service object exists, so calls on it report that it is not connected.
  EXPECT_EQ(second->GetFolder(Text(L"\\"), &none), HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED));

  // Empty braces reset both switches; EXPECT lets the test reach this reset even after an earlier
  // failure.
  layer::SetTaskSchedulerSwitches({});
  Ref<ITaskService> third;
  EXPECT_EQ(Connect(third), S_OK);
  // The service connected before the switches changed registers again once they are cleared.
  EXPECT_EQ(RegisterExec(first.p, root.p, L"T", L"C:\\a.exe", L""), S_OK);
}

TEST_F(TaskSchedulerTest, RegistrationNeedsAnExecPathAndNoAccountForTheInteractiveToken) {
  Ref<ITaskService> service;
  Ref<ITaskFolder> root;
  Root(service, root);
  Ref<ITaskDefinition> def;
  ASSERT_EQ(service->NewTask(0, &def), S_OK);
  Ref<IRegisteredTask> task;
  // A new definition with no actions is refused.
  EXPECT_EQ(root->RegisterTaskDefinition(Text(L"T"), def.p, TASK_CREATE_OR_UPDATE, Empty(), Empty(),
                                         TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &task),
            E_INVALIDARG);
  // An exec action with an empty path is refused too.
  EXPECT_EQ(RegisterExec(service.p, root.p, L"T", L"", L"-x"), E_INVALIDARG);
  VARIANT user;
  VariantInit(&user);
  user.vt = VT_BSTR;
  user.bstrVal = SysAllocString(L"someone");
  Ref<IActionCollection> actions;
  Ref<IAction> action;
  Ref<IExecAction> exec;
  def->get_Actions(&actions);
  actions->Create(TASK_ACTION_EXEC, &action);
  action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec));
  // The definition now has a valid exec action, so the account passed with the interactive token
  // is the only thing left to refuse.
  exec->put_Path(Text(L"C:\\a.exe"));
  EXPECT_EQ(root->RegisterTaskDefinition(Text(L"T"), def.p, TASK_CREATE_OR_UPDATE, user, Empty(),
                                         TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &task),
            E_INVALIDARG);
  // Frees the BSTR the VARIANT owns.
  VariantClear(&user);
}

}  // namespace
