// Windows paths to Linux paths and back.
#include "layer/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <vector>

#include "layer/prefix.h"
#include "layer/text.h"
#include "win/kernel.h"

namespace layer {
namespace {

// This limit counts UTF-16 units and is checked per component, before the name is converted to
// UTF-8.
constexpr size_t kMaxComponent = 255;

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat is used, so a dangling link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder that matches name without regard to case, if any.
std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::wstring& name) {
  // An empty folder string stands for the Linux root, which is what the Z: drive maps to.
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    // When several entries differ only by case, the first one in readdir order wins.
    if (SameNameIgnoringCase(FromUtf8(entry->d_name), name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool ValidComponent(const std::wstring& c) {
  for (wchar_t ch : c) {
    // Control characters and the reserved characters are rejected. Separators never reach here
    // because they were split off earlier.
    if (ch < 32 || ch == L'<' || ch == L'>' || ch == L':' || ch == L'"' || ch == L'|' || ch == L'*' ||
        ch == L'?')
      return false;
  }
  return true;
}

std::optional<std::string> Fail(DWORD error) {
  SetLastError(error);
  return std::nullopt;
}

// Removes "." and empty parts and applies "..", which never climbs above the root. Example:
// "/a/./b/../c" gives {"a", "c"}.
std::vector<std::string> SplitLinux(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The comparison uses towupper one character at a time, so its result depends on the current
    // locale.
    if (towupper(static_cast<wint_t>(a[i])) != towupper(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

std::optional<std::string> ToLinuxPath(std::wstring_view input) {
  if (input.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  std::wstring path(input);
  // Forward slashes become backslashes first, so every later test only needs to look for
  // backslashes.
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  if (path.find(L'\0') != std::wstring::npos) return Fail(ERROR_INVALID_NAME);
  // The "\\?\" prefix lifts the MAX_PATH limit and is then removed. For example, "\\?\C:\x"
  // continues as "C:\x".
  bool extended = path.rfind(L"\\\\?\\", 0) == 0;
  if (extended) {
    path.erase(0, 4);
  } else if (path.size() >= MAX_PATH) {
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  // Any path still starting with two backslashes at this point is refused.
  if (path.rfind(L"\\\\", 0) == 0) return Fail(ERROR_PATH_NOT_FOUND);  // network and device paths

  bool hasDrive = path.size() >= 2 && path[1] == L':' && iswalpha(static_cast<wint_t>(path[0]));
  std::wstring full;
  // A path like "C:\dir" is already complete. Every other form is resolved against the current
  // folder.
  if (hasDrive && path.size() >= 3 && path[2] == L'\\') {
    full = path;
  } else {
    std::wstring current = CurrentDirectory();
    if (hasDrive) {
      // "X:name": relative to the current folder when it is on that drive, else to the drive root.
      bool sameDrive = towupper(static_cast<wint_t>(current[0])) == towupper(static_cast<wint_t>(path[0]));
      // Example: with current folder "C:\work", "C:a" gives "C:\work\a" and "Z:a" gives "Z:\a".
      full = (sameDrive ? current : path.substr(0, 2)) + L"\\" + path.substr(2);
    } else if (!path.empty() && path[0] == L'\\') {
      // A path with a leading backslash is rooted on the current drive. Example: "\x" gives
      // "C:\x".
      full = current.substr(0, 2) + path;
    } else {
      full = current + L"\\" + path;
    }
  }

  std::string root;
  // Only C: (the prefix's drive_c) and Z: (the Linux root) exist. Every other drive is reported as
  // path not found.
  switch (towupper(static_cast<wint_t>(full[0]))) {
    case L'C': root = DriveC(); break;
    case L'Z': root = ""; break;
    default: return Fail(ERROR_PATH_NOT_FOUND);
  }
  std::vector<std::wstring> components;
  // Parsing starts at 3 to skip the "X:\" at the front of the full path.
  size_t start = 3;
  while (start <= full.size()) {
    size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    std::wstring part = full.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!components.empty()) components.pop_back();  // never above the drive root
      continue;
    }
    if (!ValidComponent(part)) return Fail(ERROR_INVALID_NAME);
    if (part.size() > kMaxComponent) return Fail(ERROR_FILENAME_EXCED_RANGE);
    components.push_back(part);
  }

  // Each component is first tried with its exact case, then matched against the parent's entries
  // ignoring case. Once a component is not found, the rest are kept as given because there is no
  // folder left to search.
  std::string out = root;
  bool parentExists = true;
  for (const std::wstring& part : components) {
    std::string name = ToUtf8(part);
    std::string exact = out + "/" + name;
    if (parentExists && !Exists(exact)) {
      if (auto match = FindIgnoringCase(out, part)) {
        out += "/" + *match;
        continue;
      }
      parentExists = false;
    }
    out = exact;
  }
  // "Z:\" leaves the root and the component list empty, so the result is "/".
  if (out.empty()) out = "/";
  if (out.size() >= PATH_MAX) return Fail(ERROR_FILENAME_EXCED_RANGE);
  return out;
}

std::optional<std::string> ToLinuxPath(std::string_view windowsPathUtf8) {
  return ToLinuxPath(FromUtf8(windowsPathUtf8));
}

std::wstring ToWindowsPath(const std::string& linuxPath) {
  std::string absolute = linuxPath;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    // A relative Linux path is taken against the working folder, or against "/" when getcwd fails.
    absolute = std::string(getcwd(cwd, sizeof cwd) ? cwd : "/") + "/" + absolute;
  }
  std::vector<std::string> parts = SplitLinux(absolute);
  // drive_c as configured and as the file system resolves it (the prefix may be reached through a link).
  std::vector<std::vector<std::string>> drives{SplitLinux(DriveC())};
  char resolved[PATH_MAX];
  // The resolved form is added as well, so a path reached through a link into the prefix still
  // maps to C:.
  if (realpath(DriveC().c_str(), resolved)) drives.push_back(SplitLinux(resolved));
  std::wstring drive = L"Z:";
  size_t skip = 0;
  for (const auto& c : drives) {
    // Paths are compared component by component, so "/p/drive_c2/x" is not taken as lying under
    // "/p/drive_c".
    if (parts.size() >= c.size() && std::equal(c.begin(), c.end(), parts.begin())) {
      drive = L"C:";
      skip = c.size();
      break;
    }
  }
  std::wstring out = drive;
  for (size_t i = skip; i < parts.size(); ++i) out += L"\\" + FromUtf8(parts[i]);
  // A bare drive gets its backslash: "C:" becomes "C:\".
  if (out.size() == 2) out += L"\\";
  return out;
}

std::wstring CurrentDirectory() {
  char cwd[PATH_MAX];
  // If getcwd fails, the current folder is reported as "Z:\".
  return ToWindowsPath(getcwd(cwd, sizeof cwd) ? cwd : "/");
}

}  // namespace layer
