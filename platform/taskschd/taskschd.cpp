// Task Scheduler 2.0 on the prefix: folders are folders under C:\Windows\System32\Tasks, a task is a
// small text file there ("exec <path>\t<arguments>", "trigger <type>", "runlevel <n>", "logon <n>").
// Tasks are kept for what reads them back; nothing runs them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "layer/com.h"
#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/taskschd.h"
#include "layer/text.h"
#include "win/taskschd.h"

// Identifiers passed to the COM class registration and to the ComObject constructors below.
const CLSID CLSID_TaskScheduler = {0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
const IID IID_ITaskService = {0x2faba4c7, 0x4da9, 0x4013, {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};
const IID IID_IExecAction = {0x4c3d624d, 0xfd6b, 0x49a3, {0xb9, 0xb7, 0x09, 0xcb, 0x3c, 0xd3, 0xf0, 0x47}};

namespace fs = std::filesystem;

namespace {

// Win32 errors wrapped as HRESULTs for a missing task or folder and for one that already exists.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kExists = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);

// Passes the reference held on `object` to *out. When out is null, that reference is released
// instead and E_POINTER is returned, so the object is not leaked.
template <class T>
HRESULT HandOut(T* object, T** out) {
  if (!out) {
    object->Release();
    return E_POINTER;
  }
  *out = object;
  return S_OK;
}

// The BSTR is allocated with the exact length, so embedded nulls survive; the caller frees it. A
// failed allocation gives E_OUTOFMEMORY.
HRESULT CopyOut(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR reads as empty. The length comes from SysStringLen, not from a terminator.
std::wstring FromBstr(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The only action kind the store keeps. Path and arguments are stored as given, with no checks.
class ExecAction : public layer::ComObject<IExecAction> {
 public:
  ExecAction() : ComObject(&IID_IExecAction) {}
  HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE* type) override {
    if (!type) return E_POINTER;
    *type = TASK_ACTION_EXEC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR* out) override { return CopyOut(path, out); }
  HRESULT STDMETHODCALLTYPE put_Path(BSTR value) override {
    path = FromBstr(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Arguments(BSTR* out) override { return CopyOut(arguments, out); }
  HRESULT STDMETHODCALLTYPE put_Arguments(BSTR value) override {
    arguments = FromBstr(value);
    return S_OK;
  }
  std::wstring path, arguments;
};

// Its type is fixed at construction; Triggers::Create builds only logon triggers.
class Trigger : public layer::ComObject<ITrigger> {
 public:
  explicit Trigger(TASK_TRIGGER_TYPE2 type) : type_(type) {}
  HRESULT STDMETHODCALLTYPE get_Type(TASK_TRIGGER_TYPE2* type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }

 private:
  TASK_TRIGGER_TYPE2 type_;
};

// A collection of items of one kind, numbered from 1; it holds a reference to each.
template <class Interface, class Item>
class Collection : public layer::ComObject<Interface> {
 public:
  // Items are pushed without AddRef, so the reference each item was created with belongs to the
  // collection and is dropped here.
  ~Collection() override {
    for (Item* item : items) item->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items.size());
    return S_OK;
  }
  template <class Out>
  HRESULT Get(LONG index, Out** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 1 || index > static_cast<LONG>(items.size())) return E_INVALIDARG;
    items[index - 1]->AddRef();
    *out = items[index - 1];
    return S_OK;
  }
  template <class Out>
  HRESULT Add(Item* item, Out** out) {
    items.push_back(item);
    return Get(static_cast<LONG>(items.size()), out);
  }
  std::vector<Item*> items;
};

class Actions : public Collection<IActionCollection, ExecAction> {
 public:
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IAction** action) override { return Get(index, action); }
  HRESULT STDMETHODCALLTYPE Create(TASK_ACTION_TYPE type, IAction** action) override {
    // *out is cleared first, so a rejected type leaves it null.
    if (action) *action = nullptr;
    if (type != TASK_ACTION_EXEC) return E_INVALIDARG;
    return Add(new ExecAction, action);
  }
};

class Triggers : public Collection<ITriggerCollection, Trigger> {
 public:
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, ITrigger** trigger) override { return Get(index, trigger); }
  HRESULT STDMETHODCALLTYPE Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) override {
    if (trigger) *trigger = nullptr;
    if (type != TASK_TRIGGER_LOGON) return E_INVALIDARG;
    return Add(new Trigger(type), trigger);
  }
};

// The run level accepts only LUA or HIGHEST. The logon type has no setter here;
// RegisterTaskDefinition and Parse set it.
class Principal : public layer::ComObject<IPrincipal> {
 public:
  HRESULT STDMETHODCALLTYPE get_RunLevel(TASK_RUNLEVEL_TYPE* level) override {
    if (!level) return E_POINTER;
    *level = runLevel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RunLevel(TASK_RUNLEVEL_TYPE level) override {
    if (level != TASK_RUNLEVEL_LUA && level != TASK_RUNLEVEL_HIGHEST) return E_INVALIDARG;
    runLevel = level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_LogonType(TASK_LOGON_TYPE* type) override {
    if (!type) return E_POINTER;
    *type = logonType;
    return S_OK;
  }
  TASK_RUNLEVEL_TYPE runLevel = TASK_RUNLEVEL_LUA;
  TASK_LOGON_TYPE logonType = TASK_LOGON_INTERACTIVE_TOKEN;
};

// The definition owns one action collection, one trigger collection and one principal for its
// whole lifetime; its destructor releases them.
class Definition : public layer::ComObject<ITaskDefinition> {
 public:
  Definition() : actions_(new Actions), triggers_(new Triggers), principal_(new Principal) {}
  ~Definition() override {
    actions_->Release();
    triggers_->Release();
    principal_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Actions(IActionCollection** out) override { return Share(actions_, out); }
  HRESULT STDMETHODCALLTYPE get_Triggers(ITriggerCollection** out) override { return Share(triggers_, out); }
  HRESULT STDMETHODCALLTYPE get_Principal(IPrincipal** out) override { return Share(principal_, out); }

  // The stored form; percent escapes keep tabs, line ends and "%" out of the fields.
  std::string Serialize() const {
    std::ostringstream out;
    // Each action is one line. Escape keeps tabs and line ends out of both fields, so the single
    // tab separates them.
    for (const ExecAction* a : actions_->items) out << "exec " << Escape(a->path) << '\t' << Escape(a->arguments) << '\n';
    for (Trigger* t : triggers_->items) {
      TASK_TRIGGER_TYPE2 type;
      t->get_Type(&type);
      // The type is written as its integer. Parse rebuilds a trigger only from the exact line
      // "trigger 9".
      out << "trigger " << static_cast<int>(type) << '\n';
    }
    out << "runlevel " << static_cast<int>(principal_->runLevel) << '\n';
    out << "logon " << static_cast<int>(principal_->logonType) << '\n';
    return out.str();
  }
  // Lines that do not parse are skipped: a damaged file gives a task without them.
  void Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // The path is the text after "exec " up to the first tab, and the arguments are what follows
      // that tab. A line with no tab gives a path only. Parse appends to existing items;
      // get_Definition calls it on a fresh Definition.
      if (line.rfind("exec ", 0) == 0) {
        size_t tab = line.find('\t', 5);
        auto* action = new ExecAction;
        action->path = Unescape(line.substr(5, tab == std::string::npos ? std::string::npos : tab - 5));
        if (tab != std::string::npos) action->arguments = Unescape(line.substr(tab + 1));
        actions_->items.push_back(action);
      } else if (line == "trigger 9") {
        triggers_->items.push_back(new Trigger(TASK_TRIGGER_LOGON));
      } else if (line == "runlevel 1") {
        principal_->runLevel = TASK_RUNLEVEL_HIGHEST;
      } else if (line == "logon 1" || line == "logon 2") {
        // The last digit is the logon type; "logon 2" gives 2.
        principal_->logonType = static_cast<TASK_LOGON_TYPE>(line.back() - '0');
      }
    }
  }
  // Registration requires at least one action with a non-empty path.
  bool HasExecPath() const {
    for (const ExecAction* a : actions_->items)
      if (!a->path.empty()) return true;
    return false;
  }
  Principal* principal() { return principal_; }

 private:
  template <class T, class I>
  static HRESULT Share(T* object, I** out) {
    if (!out) return E_POINTER;
    object->AddRef();
    *out = object;
    return S_OK;
  }
  // Works on the UTF-8 bytes. '%' and bytes below 0x20 become "%XX" in upper-case hex, so a tab
  // becomes "%09" and '%' becomes "%25". Bytes from 0x80 up pass through unchanged.
  static std::string Escape(const std::wstring& text) {
    std::string out;
    for (unsigned char ch : layer::ToUtf8(text)) {
      if (ch == '%' || ch < 0x20) {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", ch);
        out += hex;
      } else {
        out += static_cast<char>(ch);
      }
    }
    return out;
  }
  // A '%' followed by two hex digits is decoded; anything else stays literal, so "%zz" is kept as
  // written. The bytes are then read as UTF-8.
  static std::wstring Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
          isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return layer::FromUtf8(out);
  }

  Actions* actions_;
  Triggers* triggers_;
  Principal* principal_;
};

// A folder path below the root as its names; false for an empty name, ".", "..", a "/" or a control
// character, so that no name leaves the store.
bool SplitPath(const std::wstring& path, std::vector<std::wstring>& names) {
  std::wstring name;
  // The loop runs one past the end, so the last name is flushed as if a backslash followed it.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') {
      // Empty segments from doubled, leading or trailing backslashes are skipped, so "\a\\b\"
      // gives a and b. Names are appended to whatever the caller already put in `names`.
      if (!name.empty()) names.push_back(name);
      if (name == L"." || name == L"..") return false;
      name.clear();
    } else if (path[i] == L'/' || static_cast<unsigned>(path[i]) < 0x20) {
      return false;
    } else {
      name += path[i];
    }
  }
  return true;
}

// The root joins to "\", and {a, b} joins to "\a\b".
std::wstring JoinPath(const std::vector<std::wstring>& names) {
  std::wstring path;
  for (const std::wstring& n : names) path += L"\\" + n;
  return path.empty() ? L"\\" : path;
}

// The Linux path of a folder or task; empty when the store cannot be reached.
std::string StorePath(const std::vector<std::wstring>& names) {
  // The Windows path of the store gets the names joined on and is then mapped to Linux; a failed
  // mapping gives the empty string that callers test for.
  std::wstring windows = layer::TaskStoreFolder();
  for (const std::wstring& n : names) windows += L"\\" + n;
  return layer::ToLinuxPath(windows).value_or("");
}

// Reads the whole file in binary. It fails only when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Written under a temporary name and renamed, so that a reader sees the old task or the new one.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  // The temporary name includes the process id, so two processes writing the same task do not
  // share a temporary file.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    layer::CreatePrivateFile(temp);
    // The inner scope closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush()) return false;
  }
  std::error_code ec;
  // The rename replaces any existing file at `path`.
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// Holds the file text as it was when read or registered. Each get_Definition call parses a fresh
// Definition from it, so changes to the returned definition reach neither the snapshot nor the
// store.
class RegisteredTask : public layer::ComObject<IRegisteredTask> {
 public:
  RegisteredTask(std::vector<std::wstring> names, std::string text) : names_(std::move(names)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override { return CopyOut(names_.back(), out); }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR* out) override { return CopyOut(JoinPath(names_), out); }
  HRESULT STDMETHODCALLTYPE get_Definition(ITaskDefinition** out) override {
    auto* definition = new Definition;
    definition->Parse(text_);
    return HandOut<ITaskDefinition>(definition, out);
  }

 private:
  std::vector<std::wstring> names_;
  std::string text_;
};

// A folder is only its path from the root; every call checks the filesystem again.
class Folder : public layer::ComObject<ITaskFolder> {
 public:
  explicit Folder(std::vector<std::wstring> names) : names_(std::move(names)) {}
  HRESULT STDMETHODCALLTYPE get_Path(BSTR* out) override { return CopyOut(JoinPath(names_), out); }

  // An empty relative path resolves to this folder itself, provided its directory exists.
  HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** out) override {
    if (out) *out = nullptr;
    std::vector<std::wstring> names;
    if (!Resolve(path, names)) return E_INVALIDARG;
    std::error_code ec;
    if (!fs::is_directory(StorePath(names), ec)) return kNotFound;
    return HandOut<ITaskFolder>(new Folder(std::move(names)), out);
  }

  HRESULT STDMETHODCALLTYPE CreateFolder(BSTR path, VARIANT, ITaskFolder** out) override {
    if (out) *out = nullptr;
    std::vector<std::wstring> names;
    // A path that resolves to as many names as this folder has is rejected. The VARIANT argument
    // is ignored.
    if (!Resolve(path, names) || names.size() == names_.size()) return E_INVALIDARG;
    std::string dir = StorePath(names);
    std::error_code ec;
    if (dir.empty()) return E_FAIL;
    if (fs::exists(dir, ec)) return kExists;
    if (!layer::CreatePrivateFolders(dir)) return E_ACCESSDENIED;
    return HandOut<ITaskFolder>(new Folder(std::move(names)), out);
  }

  // The whole task file is read into the returned RegisteredTask.
  HRESULT STDMETHODCALLTYPE GetTask(BSTR path, IRegisteredTask** out) override {
    if (out) *out = nullptr;
    std::vector<std::wstring> names;
    if (!Resolve(path, names) || names.size() == names_.size()) return E_INVALIDARG;
    std::string text;
    std::error_code ec;
    std::string file = StorePath(names);
    if (!fs::is_regular_file(file, ec) || !ReadFile(file, text)) return kNotFound;
    return HandOut<IRegisteredTask>(new RegisteredTask(std::move(names), std::move(text)), out);
  }

  // The flags argument is ignored.
  HRESULT STDMETHODCALLTYPE DeleteTask(BSTR path, LONG) override {
    std::vector<std::wstring> names;
    if (!Resolve(path, names) || names.size() == names_.size()) return E_INVALIDARG;
    std::string file = StorePath(names);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return kNotFound;
    return fs::remove(file, ec) ? S_OK : E_ACCESSDENIED;
  }

  // Only Definitions made by this code are accepted. The flags must include the create or update
  // bits, and an interactive-token logon may not carry a user or password.
  HRESULT STDMETHODCALLTYPE RegisterTaskDefinition(BSTR path, ITaskDefinition* definition, LONG flags, VARIANT userId,
                                                   VARIANT password, TASK_LOGON_TYPE logonType, VARIANT,
                                                   IRegisteredTask** out) override {
    if (out) *out = nullptr;
    auto* own = dynamic_cast<Definition*>(definition);
    std::vector<std::wstring> names;
    if (!own || !own->HasExecPath() || !Resolve(path, names) || names.size() == names_.size() ||
        (flags & TASK_CREATE_OR_UPDATE) == 0)
      return E_INVALIDARG;
    if (logonType == TASK_LOGON_INTERACTIVE_TOKEN && (userId.vt != VT_EMPTY || password.vt != VT_EMPTY))
      return E_INVALIDARG;
    if (layer::GetTaskSchedulerSwitches().refuseRegistration) return E_ACCESSDENIED;
    std::string file = StorePath(names);
    std::error_code ec;
    bool exists = fs::is_regular_file(file, ec);
    // The flags must allow the case found; for example, TASK_CREATE alone on an existing task
    // gives kExists.
    if (exists && !(flags & TASK_UPDATE)) return kExists;
    if (!exists && !(flags & TASK_CREATE)) return kNotFound;
    // Registration never creates folders, so the parent folder must already exist.
    if (!fs::is_directory(fs::path(file).parent_path(), ec)) return kNotFound;
    // The logon type is written into the caller's definition before it is serialized.
    own->principal()->logonType = logonType;
    std::string text = own->Serialize();
    if (!WriteFileAtomically(file, text)) return E_ACCESSDENIED;
    // Unlike HandOut, a null out is allowed here and still succeeds.
    if (!out) return S_OK;
    return HandOut<IRegisteredTask>(new RegisteredTask(std::move(names), std::move(text)), out);
  }

 private:
  // A path from this folder ("a\b") or from the root ("\a\b").
  bool Resolve(BSTR path, std::vector<std::wstring>& names) const {
    // A leading backslash starts from the root; any other path is appended to this folder's names.
    std::wstring text = FromBstr(path);
    names = (!text.empty() && text[0] == L'\\') ? std::vector<std::wstring>() : names_;
    return SplitPath(text, names);
  }

  std::vector<std::wstring> names_;
};

// Connect must succeed before GetFolder or NewTask will work.
class Service : public layer::ComObject<ITaskService> {
 public:
  Service() : ComObject(&IID_ITaskService) {}
  HRESULT STDMETHODCALLTYPE Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) override {
    // Only a local connection is accepted: each argument must be empty or an empty BSTR.
    for (const VARIANT& v : {server, user, domain, password})
      if (v.vt != VT_EMPTY && !(v.vt == VT_BSTR && SysStringLen(v.bstrVal) == 0)) return E_ACCESSDENIED;
    // The switches file is read again on every Connect.
    if (layer::GetTaskSchedulerSwitches().unavailable) return HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
    std::string root = StorePath({});
    // Connecting creates the store root if it is missing.
    if (root.empty() || !layer::CreatePrivateFolders(root)) return E_FAIL;
    connected_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Connected(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    *connected = connected_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** out) override {
    if (out) *out = nullptr;
    if (!connected_) return HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED);
    // A temporary root Folder resolves the path; the folder returned is a new heap object.
    Folder root({});
    return root.GetFolder(path, out);
  }
  HRESULT STDMETHODCALLTYPE NewTask(DWORD flags, ITaskDefinition** out) override {
    if (out) *out = nullptr;
    if (!connected_) return HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED);
    if (flags != 0) return E_INVALIDARG;
    return HandOut<ITaskDefinition>(new Definition, out);
  }

 private:
  bool connected_ = false;
};

// QueryInterface gives the caller its reference, and the creating reference is then dropped. If
// the interface is refused, that drop frees the service.
HRESULT CreateService(REFIID iid, void** object) {
  auto* service = new Service;
  HRESULT hr = service->QueryInterface(iid, object);
  service->Release();
  return hr;
}

// The class is registered during static initialization through the comma expression.
[[maybe_unused]] const bool registered = (layer::RegisterComClass(CLSID_TaskScheduler, CreateService), true);

std::string SwitchesFile() { return layer::PrefixRoot() + "/taskschd-switches"; }

}  // namespace

namespace layer {

std::wstring TaskStoreFolder() { return FolderPath(Folder::System32) + L"\\Tasks"; }

// With no switch set, the file is removed, so a missing file means defaults. Otherwise it is
// written atomically.
void SetTaskSchedulerSwitches(const TaskSchedulerSwitches& switches) {
  std::string text;
  if (switches.unavailable) text += "unavailable\n";
  if (switches.refuseRegistration) text += "refuse-registration\n";
  std::error_code ec;
  if (text.empty()) {
    fs::remove(SwitchesFile(), ec);
  } else {
    WriteFileAtomically(SwitchesFile(), text);
  }
}

// A missing file leaves both switches false, and unknown lines are ignored.
TaskSchedulerSwitches GetTaskSchedulerSwitches() {
  TaskSchedulerSwitches switches;
  std::string text;
  if (!ReadFile(SwitchesFile(), text)) return switches;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "unavailable") switches.unavailable = true;
    if (line == "refuse-registration") switches.refuseRegistration = true;
  }
  return switches;
}

}  // namespace layer
