/*
 * Registers the program to start at logon through the Task Scheduler COM API, with a Run-key value
 * as a second route. COM pointers and BSTRs are held in small owners that release them at scope
 * end, so each early return frees whatever was obtained so far. InitCom must run on the thread
 * before CreateTask or DeleteTask. Both of those connect to the local service, open the root
 * folder and then the program's folder, and create, update or delete the one named task.
 */
#include "CTaskSchedule.h"

#include <taskschd.h>

#include <string>

namespace {

// Path buffer length in characters; a module path of 400 characters or more is treated as not
// fitting.
constexpr DWORD kMaxTaskPath = 400;
constexpr DWORD kMaxRunValue = 259;

// One reference, released when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  // Hands out the pointer slot itself, so COM out-parameters write straight into the owner.
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// A BSTR freed when it goes.
class Bstr {
 public:
  explicit Bstr(const wchar_t* text = nullptr) : s_(text ? SysAllocString(text) : nullptr) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }
  BSTR* operator&() { return &s_; }
  operator BSTR() const { return s_; }

 private:
  BSTR s_;
};

// A VT_EMPTY variant, passed wherever the scheduler's optional arguments are left out.
VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

// The program's own full path in at most 400 characters; false when it does not fit.
bool ProgramPath(std::wstring& path) {
  wchar_t buffer[kMaxTaskPath];
  DWORD n = GetModuleFileNameW(nullptr, buffer, kMaxTaskPath);
  // GetModuleFileNameW returns the buffer size when it truncates, so n equal to 400 means the path
  // did not fit.
  if (n == 0 || n >= kMaxTaskPath) return false;
  path.assign(buffer, n);
  return true;
}

bool ConnectService(ComRef<ITaskService>& service) {
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                              reinterpret_cast<void**>(&service))))
    return false;
  // An empty server, user, domain and password connect to the local machine as the calling user.
  return SUCCEEDED(service->Connect(Empty(), Empty(), Empty(), Empty()));
}

bool Register(ITaskFolder* folder, ITaskDefinition* definition) {
  ComRef<IRegisteredTask> registered;
  Bstr name(kTaskName);
  // TASK_CREATE_OR_UPDATE lets the same call add a new task or overwrite the one already
  // registered under that name.
  return SUCCEEDED(folder->RegisterTaskDefinition(name, definition, TASK_CREATE_OR_UPDATE, Empty(), Empty(),
                                                  TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &registered));
}

// Exec action "<program> -onstart", a logon trigger, the highest run level.
bool NewDefinition(ITaskService* service, const std::wstring& program, ComRef<ITaskDefinition>& definition) {
  ComRef<IActionCollection> actions;
  ComRef<IAction> action;
  ComRef<IExecAction> exec;
  ComRef<ITriggerCollection> triggers;
  ComRef<ITrigger> trigger;
  ComRef<IPrincipal> principal;
  Bstr path(program.c_str()), arguments(kOnStartArgument);
  // The chain stops at the first failing step, and the caller then registers nothing.
  return SUCCEEDED(service->NewTask(0, &definition)) && SUCCEEDED(definition->get_Actions(&actions)) &&
         SUCCEEDED(actions->Create(TASK_ACTION_EXEC, &action)) &&
         SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec))) &&
         SUCCEEDED(exec->put_Path(path)) && SUCCEEDED(exec->put_Arguments(arguments)) &&
         SUCCEEDED(definition->get_Triggers(&triggers)) && SUCCEEDED(triggers->Create(TASK_TRIGGER_LOGON, &trigger)) &&
         SUCCEEDED(definition->get_Principal(&principal)) && SUCCEEDED(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST));
}

// The existing task's first exec action points at the program, or is made to and registered again.
bool UpdateTask(IRegisteredTask* task, ITaskFolder* folder, const std::wstring& program) {
  ComRef<ITaskDefinition> definition;
  ComRef<IActionCollection> actions;
  ComRef<IAction> action;
  ComRef<IExecAction> exec;
  // Action collections are indexed from 1, so item 1 is the first action.
  if (FAILED(task->get_Definition(&definition)) || FAILED(definition->get_Actions(&actions)) ||
      FAILED(actions->get_Item(1, &action)) ||
      FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec))))
    return false;
  Bstr current, wanted(program.c_str());
  // When the path already matches, the function returns at once and leaves the arguments and
  // registration untouched.
  if (SUCCEEDED(exec->get_Path(&current)) && VarBstrCmp(current, wanted, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ)
    return true;
  Bstr arguments(kOnStartArgument);
  return SUCCEEDED(exec->put_Path(wanted)) && SUCCEEDED(exec->put_Arguments(arguments)) &&
         Register(folder, definition.get());
}

}  // namespace

int CTaskSchedule::InitCom() {
  wchar_t line[96];
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) {
    swprintf_s(line, 96, L"Com CoInitialize() Failed with 0x%08x!\r\n", static_cast<unsigned>(hr));
    OutputDebugStringW(line);
  }
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // RPC_E_TOO_LATE means the process's COM security is already set and COM stays usable, so it
  // counts as ready; a failed CoInitialize is only logged.
  if (SUCCEEDED(hr) || hr == RPC_E_TOO_LATE) return 1;
  swprintf_s(line, 96, L"Com CoInitializeSecurity() Failed with 0x%08x!\r\n", static_cast<unsigned>(hr));
  OutputDebugStringW(line);
  return 0;
}

int CTaskSchedule::CreateTask() {
  std::wstring program;
  ComRef<ITaskService> service;
  if (!ProgramPath(program) || !ConnectService(service)) return 0;
  ComRef<ITaskFolder> root, folder;
  Bstr rootPath(L"\\"), folderPath(kTaskFolderPath);
  if (FAILED(service->GetFolder(rootPath, &root))) return 0;
  // A missing folder is created; the function gives up only when both the open and the create
  // fail.
  if (FAILED(root->GetFolder(folderPath, &folder)) && FAILED(root->CreateFolder(folderPath, Empty(), &folder)))
    return 0;
  ComRef<IRegisteredTask> task;
  Bstr name(kTaskName);
  // With no task of that name, a fresh definition is built and registered; otherwise the existing
  // task is checked and repointed if needed.
  if (FAILED(folder->GetTask(name, &task))) {
    ComRef<ITaskDefinition> definition;
    return NewDefinition(service.get(), program, definition) && Register(folder.get(), definition.get()) ? 1 : 0;
  }
  return UpdateTask(task.get(), folder.get(), program) ? 1 : 0;
}

int CTaskSchedule::DeleteTask() {
  ComRef<ITaskService> service;
  if (!ConnectService(service)) return 0;
  ComRef<ITaskFolder> root, folder;
  Bstr rootPath(L"\\"), folderPath(kTaskFolderPath);
  if (FAILED(service->GetFolder(rootPath, &root))) return 0;
  // No folder means there is no task to remove, which counts as success; a folder without the task
  // returns 0.
  if (FAILED(root->GetFolder(folderPath, &folder))) return 1;
  ComRef<IRegisteredTask> task;
  Bstr name(kTaskName);
  if (FAILED(folder->GetTask(name, &task))) return 0;
  return SUCCEEDED(folder->DeleteTask(name, 0)) ? 1 : 0;
}

void SetAutoRunValue(int enable) {
  // The Run key is made when missing: a fresh prefix does not carry it, as every Windows installation does.
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  if (enable == 0) {
    RegDeleteValueW(key, kRunValueName);
  } else {
    // The path is quoted, so that a folder with blanks still names one program and "-onstart" its argument.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A failed or truncated path leaves the middle empty, and the check below then skips the
    // write; e.g. C:\Apps\My Tools\app.exe becomes "C:\Apps\My Tools\app.exe" -onstart, 35
    // characters.
    std::wstring text = L"\"" + std::wstring(path, n < MAX_PATH ? n : 0) + L"\" " + kOnStartArgument;
    if (n > 0 && n < MAX_PATH && text.size() <= kMaxRunValue) {
      wchar_t current[kMaxRunValue + 1] = {};
      // The size leaves the last character out of the query, so current stays terminated even when
      // the value is full length.
      DWORD type = 0, size = sizeof(current) - sizeof(wchar_t);
      bool same = RegQueryValueExW(key, kRunValueName, nullptr, &type, reinterpret_cast<LPBYTE>(current), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_SZ && text == current;
      // An equal REG_SZ text skips the write; the written size includes the terminator.
      if (!same)
        RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
  }
  RegCloseKey(key);
}
