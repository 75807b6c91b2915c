// Windows API: modules (implemented in platform/module/). A name without a folder is searched in the
// program's folder, then in C:\Windows\System32 of the prefix; the file found is loaded with dlopen (a
// shared object may carry a ".dll" name). "kernel32" is built in and always loaded.
#pragma once

#include "types.h"
#include "error.h"

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
// The flags are accepted; every module is loaded as code.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
// A loaded module by file name or path (no reference taken); NULL gives the program's own module.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
