// Modules: a reference-counted table over dlopen, the program's own module and the built-in kernel32.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "builtin.h"
#include "layer/modules.h"
#include "layer/paths.h"
#include "layer/sealed.h"
#include "layer/text.h"
#include "win/kernel.h"
#include "win/module.h"

namespace {

// One entry per distinct dlopen handle; refs counts LoadLibrary calls not yet matched by
// FreeLibrary, and the entry is removed when refs reaches zero.
struct Loaded {
  void* dl;
  std::string path;       // canonical Linux path
  std::wstring baseName;  // lower case, as it was asked for
  int refs;
};

std::recursive_mutex g_lock;  // a module's constructor may load another
std::vector<Loaded> g_modules;

HMODULE OwnModule() {
  // dlopen with a null name gives the main program's handle; the function-local static resolves it
  // once, and this handle is what GetModuleHandleW(NULL) returns and IsOwnModule compares with.
  static void* self = dlopen(nullptr, RTLD_NOW);
  return static_cast<HMODULE>(self);
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(std::towlower(wint_t(c)));
  return s;
}

// A backslash, slash or colon makes a name a path, which is matched by its canonical file rather
// than by base name and is never taken for a built-in module.
bool HasFolder(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring_view::npos; }

std::wstring BaseName(std::wstring_view path) {
  size_t slash = path.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The platform's rule for a file name without an extension: ".dll" is assumed; a trailing "." means none.
std::wstring WithExtension(std::wstring name) {
  // Only the part after the last separator is inspected, so a dot in a folder does not count:
  // "dir.x\foo" becomes "dir.x\foo.dll", "foo." becomes "foo", and "foo.exe" stays as it is.
  std::wstring base = BaseName(name);
  if (!base.empty() && base.back() == L'.') {
    name.pop_back();
  } else if (base.find(L'.') == std::wstring::npos) {
    name += L".dll";
  }
  return name;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> Canonical(const std::optional<std::string>& path) {
  // Only existing regular files pass; realpath then resolves links and "..", so two spellings of
  // one file compare equal in the table.
  if (!path || !IsRegularFile(*path)) return std::nullopt;
  char resolved[PATH_MAX];
  if (!realpath(path->c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// The file a name stands for: a path is mapped; a bare name is searched in the program's folder, then in
// the prefix's System32.
std::optional<std::string> Locate(const std::wstring& name) {
  if (HasFolder(name)) return Canonical(layer::ToLinuxPath(name));
  std::optional<std::string> exe = layer::ModulePath(nullptr);
  if (exe) {
    // The program's Linux folder, kept with its trailing '/', is turned back into a Windows path
    // so the bare name can be appended and mapped like any other path.
    std::wstring folder = layer::ToWindowsPath(exe->substr(0, exe->find_last_of('/') + 1));
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    if (auto found = Canonical(layer::ToLinuxPath(folder + name))) return found;
  }
  return Canonical(layer::ToLinuxPath(L"C:\\Windows\\System32\\" + name));
}

Loaded* FindByHandle(HMODULE module) {
  for (Loaded& m : g_modules)
    if (m.dl == module) return &m;
  return nullptr;
}

// A module already loaded under this name or path (caller holds g_lock).
HMODULE FindLoaded(const std::wstring& name) {
  if (HasFolder(name)) {
    // A path that cannot be resolved yet matches no entry.
    std::optional<std::string> path = Canonical(layer::ToLinuxPath(name));
    for (Loaded& m : g_modules)
      if (path && m.path == *path) return static_cast<HMODULE>(m.dl);
    return nullptr;
  }
  // A bare name is compared with the lower-cased base name stored at first load, so "Foo.DLL"
  // finds an entry stored as "foo.dll".
  std::wstring base = Lower(name);
  for (Loaded& m : g_modules)
    if (m.baseName == base) return static_cast<HMODULE>(m.dl);
  return nullptr;
}

// GetModuleFileNameW asks this table about module handles.
std::optional<std::string> Resolve(void* module) { return layer::ModulePath(static_cast<HMODULE>(module)); }
// Installs the resolver during static initialisation; the comma expression yields a bool so the
// call can serve as an initialiser.
const bool g_resolverInstalled = (layer::SetModulePathResolver(&Resolve), true);

}  // namespace

namespace layer {

std::optional<std::string> ModulePath(HMODULE module) {
  if (IsOwnModule(module)) {
    char buffer[PATH_MAX];
    // /proc/self/exe links to the running executable; one byte of the buffer is kept spare, and a
    // result of 0 or less counts as failure.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    return LinkedFile(std::string(buffer, size_t(n)));
  }
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (Loaded* m = FindByHandle(module)) return m->path;
  return std::nullopt;
}

// NULL stands for the program itself, as it does for GetModuleHandle and GetModuleFileName.
bool IsOwnModule(HMODULE module) { return module == nullptr || module == OwnModule(); }

}  // namespace layer

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring name = WithExtension(fileName);
  // Built-ins are answered before the lock and without a reference count; a path that happens to
  // name a built-in's file is treated as an ordinary file.
  if (HMODULE builtin = BuiltinModule(BaseName(name)); builtin && !HasFolder(name)) return builtin;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // Loading a name again only raises the count and returns the same handle.
  if (HMODULE loaded = FindLoaded(name)) {
    FindByHandle(loaded)->refs++;
    return loaded;
  }
  std::optional<std::string> path = Locate(name);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Code stays mapped after the last FreeLibrary: a thread may still run in it.
  void* dl = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!dl) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // dlopen hands back an existing handle when the file is already loaded under another canonical
  // path, so the extra dlopen reference is dropped and that entry's count grows instead of a
  // second entry being added.
  if (Loaded* same = FindByHandle(static_cast<HMODULE>(dl))) {  // another path of a loaded file
    dlclose(dl);
    same->refs++;
  } else {
    g_modules.push_back({dl, *path, Lower(BaseName(name)), 1});
  }
  return static_cast<HMODULE>(dl);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName) return LoadLibraryW(nullptr);
  return LoadLibraryW(layer::FromUtf8(fileName).c_str());
}

// The file handle and flags are ignored; the call behaves as LoadLibraryW.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD) { return LoadLibraryW(fileName); }

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return OwnModule();
  std::wstring name = WithExtension(moduleName);
  // Unlike LoadLibraryW, nothing is loaded and no reference is taken; only built-ins and modules
  // already in the table are found.
  if (HMODULE builtin = BuiltinModule(BaseName(name)); builtin && !HasFolder(name)) return builtin;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (HMODULE loaded = FindLoaded(name)) return loaded;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  void* dl = nullptr;
  // The program's own module is searched through its dlopen handle, so only symbols the executable
  // exports dynamically can be found.
  if (layer::IsOwnModule(module)) {
    dl = OwnModule();
  } else if (IsBuiltinModule(module)) {
    if (FARPROC p = BuiltinProc(module, procName)) return p;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  } else {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (Loaded* m = FindByHandle(module)) dl = m->dl;
  }
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A pointer whose value fits in the low 16 bits is an ordinal rather than a string; ordinals are
  // not looked up and end in ERROR_PROC_NOT_FOUND.
  bool ordinal = (reinterpret_cast<uintptr_t>(procName) >> 16) == 0;
  void* p = ordinal ? nullptr : dlsym(dl, procName);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
  // The program and built-ins are never counted, so freeing them returns TRUE; a NULL handle goes
  // on to the table lookup, matches no entry and fails with ERROR_MOD_NOT_FOUND.
  if (module && (module == OwnModule() || IsBuiltinModule(module))) return TRUE;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Loaded* m = FindByHandle(module);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--m->refs == 0) {
    dlclose(m->dl);
    // The index is computed from the pointer before erase invalidates it; under RTLD_NODELETE the
    // code stays mapped, so a later load of the same file can return the same handle and start a
    // new entry.
    g_modules.erase(g_modules.begin() + (m - g_modules.data()));
  }
  return TRUE;
}
