// Key names: hives, paths and the 32-bit view, shared by the API, .reg files and the tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db.h"

namespace layer::reg {

// A key position: a hive's root row and the names below it (HKEY_CURRENT_USER is HKEY_USERS\<SID>).
struct Where {
  KeyId root = kMachineRoot;
  Path path;
};

// "HKLM", "HKEY_LOCAL_MACHINE", "HKCU", "HKU", "HKCR" (any case) to their predefined handle; nullptr
// for another name.
HKEY HiveHandleByName(std::wstring_view name);
std::optional<Where> HiveByName(std::wstring_view name);
// "HKEY_LOCAL_MACHINE" ... of a predefined handle; "" for another value.
std::wstring HiveLongName(HKEY hive);
// The position of a predefined handle (HKEY_LOCAL_MACHINE ...); nullopt for other values.
std::optional<Where> HiveByHandle(HKEY hive);
// Splits "A\B\\C\" into {A, B, C}.
Path SplitPath(std::wstring_view text);
// "HKLM\Software\X" into its position; nullopt for an unknown hive.
std::optional<Where> ParseKeyName(std::wstring_view text);
// The 32-bit view: HKLM\SOFTWARE\X is HKLM\SOFTWARE\WOW6432Node\X.
Path Redirect(KeyId root, Path path, bool view32);
bool Wants32BitView(REGSAM sam);
// The name a user sees: "HKEY_CURRENT_USER\..." for the current user's keys, else the stored full name.
std::wstring DisplayName(Db& db, KeyId key);

}  // namespace layer::reg
