// CreateToolhelp32Snapshot and the walks over its process and module lists.
#include <unistd.h>

#include <cstring>

#include "layer/handles.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "procfs.h"
#include "win/kernel.h"
#include "win/process.h"

namespace {

// The lists are taken once, when the snapshot is made, so a walk never sees later processes; each
// walk keeps its own position, and its First call rewinds only that position.
class Snapshot : public layer::KernelObject {
 public:
  std::vector<proc::ProcessInfo> processes;
  std::vector<proc::ModuleInfo> modules;
  pid_t owner = 0;
  size_t nextProcess = 0, nextModule = 0;
};

// Rejects a null entry, or one whose dwSize is below this struct's size, with ERROR_BAD_LENGTH.
template <class Entry>
bool SizeOk(const Entry* entry) {
  if (entry && entry->dwSize >= sizeof(Entry)) return true;
  SetLastError(ERROR_BAD_LENGTH);
  return false;
}

// The next process of the walk, or nothing (ERROR_NO_MORE_FILES) at its end.
const proc::ProcessInfo* NextProcess(HANDLE snapshot, bool first) {
  auto s = layer::FindHandleAs<Snapshot>(snapshot);
  if (!s) return nullptr;
  if (first) s->nextProcess = 0;
  if (s->nextProcess >= s->processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return nullptr;
  }
  // Returns the current entry and then advances: with three processes, First gives index 0, Next
  // gives 1 and 2, and the fourth call fails.
  return &s->processes[s->nextProcess++];
}

template <class Entry>
void FillProcess(Entry* entry, const proc::ProcessInfo& p) {
  // The caller's dwSize survives the clearing, and the zeroed name field supplies the terminator
  // that the truncated copies below rely on.
  DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof(Entry));
  entry->dwSize = size;
  entry->th32ProcessID = DWORD(p.pid);
  entry->th32ParentProcessID = DWORD(p.parent);
  entry->cntThreads = p.threads;
  entry->pcPriClassBase = 8;  // normal priority
}

BOOL WalkProcesses(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  if (!SizeOk(entry)) return FALSE;
  const proc::ProcessInfo* p = NextProcess(snapshot, first);
  if (!p) return FALSE;
  FillProcess(entry, *p);
  // At most MAX_PATH - 1 characters, so the last zeroed element stays the terminator.
  std::wstring name = layer::FromUtf8(p->image).substr(0, MAX_PATH - 1);
  name.copy(entry->szExeFile, name.size());
  return TRUE;
}

BOOL WalkProcesses(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
  if (!SizeOk(entry)) return FALSE;
  const proc::ProcessInfo* p = NextProcess(snapshot, first);
  if (!p) return FALSE;
  FillProcess(entry, *p);
  // The UTF-8 bytes are copied as they are; a cut inside a character backs up to its first byte,
  // e.g. with 300 bytes and a two-byte character at 258 and 259, n goes from 259 to 258.
  size_t n = std::min<size_t>(p->image.size(), MAX_PATH - 1);
  while (n > 0 && n < p->image.size() && (p->image[n] & 0xC0) == 0x80) --n;  // whole characters only
  p->image.copy(entry->szExeFile, n);
  return TRUE;
}

BOOL WalkModules(HANDLE snapshot, LPMODULEENTRY32W entry, bool first) {
  if (!SizeOk(entry)) return FALSE;
  auto s = layer::FindHandleAs<Snapshot>(snapshot);
  if (!s) return FALSE;
  if (first) s->nextModule = 0;
  if (s->nextModule >= s->modules.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const proc::ModuleInfo& m = s->modules[s->nextModule++];
  DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof(MODULEENTRY32W));
  entry->dwSize = size;
  // Module ID and usage counts are fixed values, not read from the module; the base address serves
  // as both modBaseAddr and hModule.
  entry->th32ModuleID = 1;
  entry->th32ProcessID = DWORD(s->owner);
  entry->GlblcntUsage = entry->ProccntUsage = 0xFFFF;
  entry->modBaseAddr = reinterpret_cast<BYTE*>(m.base);
  entry->modBaseSize = DWORD(m.size);
  entry->hModule = reinterpret_cast<HMODULE>(m.base);
  std::wstring path = layer::ToWindowsPath(m.path);
  // With no backslash, npos + 1 wraps to 0 and the whole path is the name; the name keeps at most
  // MAX_MODULE_NAME32 characters.
  std::wstring name = path.substr(path.find_last_of(L'\\') + 1).substr(0, MAX_MODULE_NAME32);
  name.copy(entry->szModule, name.size());
  path = path.substr(0, MAX_PATH - 1);
  path.copy(entry->szExePath, path.size());
  return TRUE;
}

}  // namespace

// Flags that ask for neither list still give a handle whose walks end at once.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  auto s = std::make_shared<Snapshot>();
  if (flags & TH32CS_SNAPPROCESS) s->processes = proc::ListProcesses();
  if (flags & (TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32)) {
    // A processId of 0 means this process; a failed module listing returns INVALID_HANDLE_VALUE
    // without adding a handle.
    s->owner = processId ? pid_t(processId) : getpid();
    auto modules = proc::ListModules(s->owner);
    if (!modules) return INVALID_HANDLE_VALUE;
    s->modules = std::move(*modules);
  }
  return layer::AddHandle(s);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return WalkProcesses(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return WalkProcesses(snapshot, entry, false); }
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return WalkProcesses(snapshot, entry, true); }
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return WalkProcesses(snapshot, entry, false); }
BOOL Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry) { return WalkModules(snapshot, entry, true); }
BOOL Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry) { return WalkModules(snapshot, entry, false); }
