/*
 * Reads and sets a file's permission bits by its Windows-style path. The path is turned into a
 * Linux path and then stat or chmod runs. Values are masked to 07777, so file-type bits never pass
 * either way, and failures give -1 or false.
 */
#include "layer/filemode.h"

#include <sys/stat.h>

#include "layer/paths.h"
#include "layer/syserr.h"

namespace layer {

int FileMode(const std::wstring& path) {
  auto linux = ToLinuxPath(path);
  if (!linux) return -1;
  struct stat st {};
  if (stat(linux->c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  return static_cast<int>(st.st_mode & 07777);
}

bool SetFileMode(const std::wstring& path, int mode) {
  auto linux = ToLinuxPath(path);
  if (!linux) return false;
  if (chmod(linux->c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace layer
