// Processes and their mapped files as /proc shows them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace proc {

// The process's image (readlink of /proc/<pid>/exe; a program started from a sealed copy gives the path it
// was started by); on failure sets the last error.
std::optional<std::string> ExePath(pid_t pid);

// The process runs in this process's prefix, for this user: a prefix is one machine, and the processes of
// other prefixes and users are not on it. This process is always in it.
bool InThisPrefix(pid_t pid);

struct ProcessInfo {
  pid_t pid = 0, parent = 0;
  unsigned threads = 0;
  std::string image;  // the image's file name (UTF-8)
};
// The processes of this prefix.
std::vector<ProcessInfo> ListProcesses();

struct ModuleInfo {
  std::string path;  // Linux path of the mapped file
  uintptr_t base = 0;
  uintptr_t size = 0;
};
// The image first, then every other mapped file in address order; on failure sets the last error.
std::optional<std::vector<ModuleInfo>> ListModules(pid_t pid);

}  // namespace proc
