// The layer's own registry calls for the reg tool, tests and scripts: key names, write refusal and
// .reg files ("Windows Registry Editor Version 5.00").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../win/registry.h"

namespace layer {

// <prefix>/registry.db
std::string RegistryDbPath();

// Whether the database is whole: ERROR_SUCCESS, or ERROR_REGISTRY_CORRUPT with what is wrong in *problems
// (other codes when it cannot be opened). full also checks every index against its table (slower).
// Every Reg* call on a damaged database answers ERROR_REGISTRY_CORRUPT; the file is never written then.
LSTATUS CheckRegistryDb(bool full, std::vector<std::string>* problems);

// "HKLM\Software\X", "HKEY_LOCAL_MACHINE\...", HKCU, HKU, HKCR: the predefined handle and the subkey.
bool ParseRegistryKey(std::wstring_view name, HKEY* hive, std::wstring* subKey);
// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", ... of a predefined handle.
std::wstring RegistryHiveName(HKEY hive);

// Makes the key (existing or not) and every key below it refuse writes with ERROR_ACCESS_DENIED:
// creating it or a subkey, setting or deleting a value, deleting a key. deny = false lifts it.
// view: KEY_WOW64_32KEY for the 32-bit view of HKLM\SOFTWARE, else 0.
LSTATUS DenyRegistryWrites(HKEY hive, const std::wstring& subKey, REGSAM view, bool deny);

// Applies a .reg file (UTF-16LE with BOM, or UTF-8) in one transaction: on any error nothing is
// applied and *error reads "line N: what".
LSTATUS ImportRegText(std::string_view bytes, REGSAM view, std::string* error);
LSTATUS ImportRegFile(const std::string& path, REGSAM view, std::string* error);
// The key and everything below it as a .reg file: UTF-16LE with BOM and CRLF, as the platform writes it.
LSTATUS ExportRegText(HKEY hive, const std::wstring& subKey, REGSAM view, std::string* bytes);

}  // namespace layer
