#include "builtin.h"

#include <cstring>
#include <cwctype>

#include "win/process.h"

namespace {

struct Export {
  const char* name;
  FARPROC proc;
};

template <class F>
FARPROC Proc(F* f) {
  return reinterpret_cast<FARPROC>(f);
}

const Export kKernel32[] = {
    {"CreateToolhelp32Snapshot", Proc(&CreateToolhelp32Snapshot)},
    {"Process32First", Proc(&Process32First)},
    {"Process32Next", Proc(&Process32Next)},
    {"Process32FirstW", Proc(&Process32FirstW)},
    {"Process32NextW", Proc(&Process32NextW)},
    {"IsWow64Process", Proc(&IsWow64Process)},
};

// Its address is the module's handle.
char g_kernel32;

}  // namespace

HMODULE BuiltinModule(const std::wstring& fileName) {
  std::wstring lower;
  for (wchar_t c : fileName) lower += wchar_t(std::towlower(wint_t(c)));
  return lower == L"kernel32.dll" ? reinterpret_cast<HMODULE>(&g_kernel32) : nullptr;
}

bool IsBuiltinModule(HMODULE module) { return module == reinterpret_cast<HMODULE>(&g_kernel32); }

FARPROC BuiltinProc(HMODULE module, LPCSTR name) {
  if (!IsBuiltinModule(module) || (reinterpret_cast<uintptr_t>(name) >> 16) == 0) return nullptr;
  for (const Export& e : kKernel32)
    if (std::strcmp(e.name, name) == 0) return e.proc;
  return nullptr;
}
