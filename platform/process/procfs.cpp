/*
 * Reads the /proc entries of other processes to answer three questions: which processes share this
 * prefix and user, what image a process runs, and which files it maps. ListProcesses walks the
 * numeric /proc directories and keeps those that InThisPrefix accepts. It fills each entry from
 * the stat line, with a name from NameOf, which falls back from the exe link to cmdline and then
 * to comm. InThisPrefix compares the prefix root that the other process's environment configures
 * with this process's root. ExePath and ListModules set the last error on failure, while
 * ListProcesses restores the last error it started with, so its many per-process reads leave no
 * trace.
 */
#include "procfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "layer/prefix.h"
#include "layer/sealed.h"
#include "layer/syserr.h"
#include "win/kernel.h"

namespace proc {
namespace {

// The kernel appends this suffix to a link target whose file was removed; ExePath strips it and
// ListModules skips mappings that contain it.
const std::string kDeleted = " (deleted)";

std::string Proc(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// A missing or unreadable file yields an empty string, which callers treat as no data.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// With no slash, npos + 1 wraps to 0, so the whole string comes back.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The image name of a process whose image cannot be read: its first argument, else its command name.
std::string NameOf(pid_t pid) {
  if (auto exe = ExePath(pid)) return BaseName(*exe);
  std::string cmdline = ReadFile(Proc(pid, "cmdline"));
  // cmdline holds NUL-separated arguments, so cutting at the first NUL gives argv[0];
  // "/usr/bin/foo\0-x\0" gives "/usr/bin/foo". The trailing newline of comm is dropped below.
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (!first.empty()) return BaseName(first);
  std::string comm = ReadFile(Proc(pid, "comm"));
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The process's environment variables, by name.
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
  std::string all = ReadFile(Proc(pid, "environ"));
  std::map<std::string, std::string> env;
  // Entries are NUL-separated "NAME=value" strings, and only the first '=' splits them:
  // "A=1\0B=x=y\0" gives A→1 and B→x=y. An entry without '=' is dropped, and emplace keeps the
  // first of any duplicate names.
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(at, end - at);
    size_t equals = entry.find('=');
    if (equals != std::string::npos) env.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    at = end + 1;
  }
  return env;
}

}  // namespace

bool InThisPrefix(pid_t pid) {
  // This process passes without checks, so it counts even if its own environment could not be
  // read.
  if (pid == getpid()) return true;
  struct stat st {};
  // The owner of the /proc/<pid> directory is the process's user, so other users' processes are
  // rejected before their environment is read.
  if (stat(Proc(pid, "").c_str(), &st) != 0 || st.st_uid != getuid()) return false;
  std::map<std::string, std::string> env = EnvironmentOf(pid);
  if (env.empty()) return false;  // not readable, or a kernel thread
  // The root is computed from the other process's own variables, so it is the prefix that process
  // would configure.
  std::string root = layer::ConfiguredRoot([&env](const char* name) {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
  // A relative root is resolved against the process's working folder; cwd /home/u and root "pfx"
  // give "/home/u/pfx", and the string comparison below needs that absolute form.
  if (root[0] != '/') {
    char cwd[PATH_MAX];
    ssize_t n = readlink(Proc(pid, "cwd").c_str(), cwd, sizeof cwd - 1);
    if (n <= 0) return false;
    root = std::string(cwd, size_t(n)) + "/" + root;
  }
  return root == layer::PrefixRoot();
}

std::optional<std::string> ExePath(pid_t pid) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(Proc(pid, "exe").c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) {
    // A missing link means the process is gone, which is reported as an invalid handle; other
    // errno values are translated.
    SetLastError(errno == ENOENT ? DWORD(ERROR_INVALID_HANDLE) : layer::ErrorFromErrno(errno));
    return std::nullopt;
  }
  std::string path = layer::LinkedFile(std::string(buffer, size_t(n)));
  // The suffix is cut only when something precedes it, so a target that is only " (deleted)" stays
  // as read.
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> list;
  DIR* dir = opendir("/proc");
  if (!dir) return list;
  // Saved because ExePath inside NameOf sets the last error for processes it cannot read, and the
  // caller should not see that.
  DWORD saved = GetLastError();
  while (dirent* e = readdir(dir)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only all-digit names are process directories; strtol leaves end at the first non-digit, so
    // "self" and "12a" are skipped.
    if (*end || pid <= 0 || !InThisPrefix(pid_t(pid))) continue;
    // stat: "pid (comm) state ppid ... num_threads" - comm may hold blanks and parentheses.
    std::string stat = ReadFile(Proc(pid_t(pid), "stat"));
    // The last ')' ends comm, so the words after it split safely on blanks; the first of them is
    // field 3, the state.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;  // ended meanwhile
    ProcessInfo info;
    info.pid = pid_t(pid);
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Counting starts at 3; field 4 is the parent id and field 20 the thread count, and reading
    // stops after field 20 or at the end of the text.
    for (int i = 3; fields >> field && i <= 20; ++i) {
      if (i == 4) info.parent = pid_t(std::strtol(field.c_str(), nullptr, 10));
      if (i == 20) info.threads = unsigned(std::strtoul(field.c_str(), nullptr, 10));
    }
    info.image = NameOf(info.pid);
    list.push_back(std::move(info));
  }
  closedir(dir);
  SetLastError(saved);
  return list;
}

std::optional<std::vector<ModuleInfo>> ListModules(pid_t pid) {
  std::optional<std::string> exe = ExePath(pid);
  if (!exe) return std::nullopt;
  std::ifstream maps(Proc(pid, "maps"));
  if (!maps) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  // The image comes first with base and size 0; if it also appears in maps, the loop below fills
  // in its range.
  std::vector<ModuleInfo> modules = {{*exe, 0, 0}};
  std::string line;
  while (std::getline(maps, line)) {
    // "start-end perms offset dev inode path"
    unsigned long long start, end;
    int pathAt = 0;
    // %n stores the offset where the path begins, after the five leading fields; a line where it
    // is not reached, or whose path is empty, is skipped.
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || pathAt <= 0) continue;
    std::string path = layer::LinkedFile(line.substr(size_t(pathAt)));
    // Only absolute file paths are kept, so pseudo mappings such as [heap] or [stack] and removed
    // files are dropped.
    if (path.empty() || path[0] != '/' || path.find(kDeleted) != std::string::npos) continue;
    ModuleInfo* module = nullptr;
    // The linear search folds each file's several mappings into one entry.
    for (ModuleInfo& m : modules)
      if (m.path == path) module = &m;
    if (!module) module = &modules.emplace_back(ModuleInfo{path, 0, 0});
    uintptr_t low = uintptr_t(start), high = uintptr_t(end);
    // A base of 0 marks an entry with no range yet; otherwise the range grows to cover both, so
    // 0x1000-0x2000 then 0x3000-0x4000 give base 0x1000 and size 0x3000.
    if (module->base != 0) {
      high = std::max(high, module->base + module->size);
      low = std::min(low, module->base);
    }
    module->base = low;
    module->size = high - low;
  }
  return modules;
}

}  // namespace proc
