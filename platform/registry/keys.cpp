/*
 * Maps hive names and predefined handles to database positions (a hive root row plus the key names
 * below it), splits backslash paths, applies the 32-bit view's redirection, and turns a key back
 * into the name a user sees. HiveByName resolves a name to its handle and then reuses
 * HiveByHandle, so both accept the same hives. HKEY_CURRENT_USER becomes the HKEY_USERS root with
 * the user's SID as its first name, and DisplayName reverses that mapping.
 */
#include "keys.h"

#include "prefix.h"
#include "text.h"

namespace layer::reg {

namespace {

const struct {
  const wchar_t* shortName;
  const wchar_t* longName;
  HKEY handle;
} kHives[] = {
    {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKU", L"HKEY_USERS", HKEY_USERS},
    {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
};

}  // namespace

HKEY HiveHandleByName(std::wstring_view name) {
  std::wstring f = FoldCase(name);
  for (const auto& h : kHives) {
    // Both sides are folded, so "hklm" and "Hkey_Local_Machine" match alike.
    if (f == FoldCase(h.shortName) || f == FoldCase(h.longName)) return h.handle;
  }
  return nullptr;
}

std::wstring HiveLongName(HKEY hive) {
  for (const auto& h : kHives) {
    if (h.handle == hive) return h.longName;
  }
  return {};
}

std::optional<Where> HiveByName(std::wstring_view name) { return HiveByHandle(HiveHandleByName(name)); }

std::optional<Where> HiveByHandle(HKEY hive) {
  if (hive == HKEY_LOCAL_MACHINE) return Where{kMachineRoot, {}};
  if (hive == HKEY_USERS) return Where{kUsersRoot, {}};
  if (hive == HKEY_CLASSES_ROOT) return Where{kClassesRoot, {}};
  if (hive == HKEY_CURRENT_USER) return Where{kUsersRoot, {UserSid()}};
  return std::nullopt;
}

Path SplitPath(std::wstring_view text) {
  Path out;
  size_t start = 0;
  // Using <= gives the last segment its turn, and empty segments are skipped: "A\B\\C\" yields {A,
  // B, C}.
  while (start <= text.size()) {
    size_t end = text.find(L'\\', start);
    if (end == std::wstring_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<Where> ParseKeyName(std::wstring_view text) {
  size_t slash = text.find(L'\\');
  // With no backslash, substr(0, npos) takes the whole text, so a bare "HKLM" is the hive with an
  // empty path.
  auto hive = HiveByName(text.substr(0, slash));
  if (!hive) return std::nullopt;
  if (slash != std::wstring_view::npos) {
    for (auto& name : SplitPath(text.substr(slash + 1))) hive->path.push_back(std::move(name));
  }
  return hive;
}

Path Redirect(KeyId root, Path path, bool view32) {
  // SOFTWARE\Microsoft\SystemCertificates is shared by both views, as on the platform.
  bool shared = path.size() >= 3 && FoldCase(path[1]) == L"microsoft" && FoldCase(path[2]) == L"systemcertificates";
  // Redirects only HKLM\SOFTWARE and never doubles a WOW6432Node already in the path: {SOFTWARE,
  // X} becomes {SOFTWARE, WOW6432Node, X}.
  if (view32 && root == kMachineRoot && !path.empty() && FoldCase(path[0]) == L"software" && !shared &&
      (path.size() < 2 || FoldCase(path[1]) != L"wow6432node")) {
    path.insert(path.begin() + 1, L"WOW6432Node");
  }
  return path;
}

// When both flags are set, the 64-bit view wins.
bool Wants32BitView(REGSAM sam) { return (sam & KEY_WOW64_32KEY) && !(sam & KEY_WOW64_64KEY); }

std::wstring DisplayName(Db& db, KeyId key) {
  std::wstring full = db.FullName(key);
  std::wstring user = L"HKEY_USERS\\" + UserSid();
  std::wstring f = FoldCase(full), u = FoldCase(user);
  if (f == u) return L"HKEY_CURRENT_USER";
  // The compared prefix includes the backslash, so a longer SID sharing the same start is not
  // taken: HKEY_USERS\<SID>\Software shows as HKEY_CURRENT_USER\Software.
  if (f.compare(0, u.size() + 1, u + L"\\") == 0) return L"HKEY_CURRENT_USER" + full.substr(user.size());
  return full;
}

}  // namespace layer::reg
