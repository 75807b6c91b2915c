// Modules built into the layer: kernel32, whose functions the system binds by name.
#pragma once

#include <string>

#include "win/types.h"

// The handle of a built-in module with this file name ("KERNEL32.DLL"), or NULL.
HMODULE BuiltinModule(const std::wstring& fileName);
bool IsBuiltinModule(HMODULE module);
// A function of a built-in module by name, or NULL.
FARPROC BuiltinProc(HMODULE module, LPCSTR name);
