// The prefix root and its standard tree.
#include "layer/prefix.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <map>

#include "layer/text.h"

namespace layer {
namespace {

struct FolderEntry {
  Folder folder;
  const wchar_t* path;  // below C:\, "<user>" is the user's name
};
// This table drives both PrefixRoot, which creates each folder, and FolderPath, which names it.
constexpr FolderEntry kFolders[] = {
    {Folder::Windows, L"Windows"},
    {Folder::System32, L"Windows\\System32"},
    {Folder::ProgramFiles, L"Program Files"},
    {Folder::ProgramFilesX86, L"Program Files (x86)"},
    {Folder::ProgramData, L"ProgramData"},
    {Folder::Profile, L"Users\\<user>"},
    {Folder::AppData, L"Users\\<user>\\AppData\\Roaming"},
    {Folder::LocalAppData, L"Users\\<user>\\AppData\\Local"},
    {Folder::Temp, L"Users\\<user>\\AppData\\Local\\Temp"},
};

std::wstring BelowC(const FolderEntry& entry) {
  std::wstring path = entry.path;
  auto at = path.find(L"<user>");
  // The 6 is the length of "<user>", and only its first occurrence is replaced.
  if (at != std::wstring::npos) path.replace(at, 6, UserName());
  return path;
}

}  // namespace

bool CreatePrivateFolders(const std::string& path) {
  // Creates missing parents recursively and then retries the folder. The final stat makes an
  // already existing folder count as success and a file in its place count as failure.
  if (mkdir(path.c_str(), kPrivateFolderMode) == 0) return true;
  if (errno == ENOENT) {
    size_t slash = path.find_last_of('/');
    if (slash != 0 && slash != std::string::npos && CreatePrivateFolders(path.substr(0, slash)) &&
        mkdir(path.c_str(), kPrivateFolderMode) == 0)
      return true;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The variables are read through env, not getenv directly. The order is TAVRIN_PREFIX, then
// XDG_DATA_HOME, then HOME, then "/tmp". Trailing slashes are trimmed, so "/p//" becomes "/p"
// while "/" stays as it is.
std::string ConfiguredRoot(const std::function<const char*(const char*)>& env) {
  const char* prefix = env("TAVRIN_PREFIX");
  std::string root;
  if (prefix && *prefix) {
    root = prefix;
  } else {
    const char* data = env("XDG_DATA_HOME");
    if (data && *data) {
      root = std::string(data) + "/VRNQTavrin";
    } else {
      const char* home = env("HOME");
      root = std::string(home && *home ? home : "/tmp") + "/.local/share/VRNQTavrin";
    }
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

const std::string& PrefixRoot() {
  static auto& mutex = *new std::mutex;  // left alive at exit
  // Configured root -> absolute root, fixed at first use (a relative one is taken against the working
  // folder of that moment, so that a later SetCurrentDirectoryW does not move the prefix).
  static auto& made = *new std::map<std::string, std::string>;  // never erased: a root's text stays put
  // The environment is read on every call, so a changed TAVRIN_PREFIX selects and creates another
  // root. Roots that were already made stay valid.
  std::string configured = ConfiguredRoot(getenv);
  std::lock_guard lock(mutex);
  auto found = made.find(configured);
  // The returned reference stays valid because map nodes do not move and entries are never erased.
  if (found != made.end()) return found->second;
  std::string root = configured;
  // ConfiguredRoot never returns an empty string, so reading root[0] is always valid.
  if (root[0] != '/') {
    char cwd[PATH_MAX];
    root = std::string(getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + root;
  }
  const std::string& kept = made.emplace(configured, root).first->second;
  // The tree is created while the lock is held, so a concurrent first caller waits until it
  // exists. Creation failures are ignored.
  CreatePrivateFolders(root + "/run");
  for (const FolderEntry& entry : kFolders) {
    std::string below = ToUtf8(BelowC(entry));
    for (char& c : below) c = c == '\\' ? '/' : c;
    CreatePrivateFolders(root + "/drive_c/" + below);
  }
  return kept;
}

void CreatePrivateFile(const std::string& path) {
  // An existing file is neither truncated nor changed. The mode applies only when the file is
  // created.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd >= 0) close(fd);
}

std::string DriveC() { return PrefixRoot() + "/drive_c"; }
std::string RunDir() { return PrefixRoot() + "/run"; }

std::wstring UserName() {
  // The name is computed once. It comes from the password entry of the effective user, then $USER,
  // then "user".
  static const std::wstring name = [] {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && *found->pw_name) {
      return FromUtf8(found->pw_name);
    }
    const char* user = getenv("USER");
    return FromUtf8(user && *user ? user : "user");
  }();
  return name;
}

std::wstring FolderPath(Folder folder) {
  for (const FolderEntry& entry : kFolders) {
    if (entry.folder == folder) return L"C:\\" + BelowC(entry);
  }
  // A folder not in the table is reported as the drive root.
  return L"C:\\";
}

}  // namespace layer
