/*
 * Shared helpers for the file calls. Map turns a Windows path argument into a Linux path.
 * SetErrorFor turns an errno into the Windows last error, using Parent to tell a missing file from
 * a missing folder. Attributes and ToFileTime translate stat results into attributes and FILETIME
 * values.
 */
#include "internal.h"

#include <cerrno>

#include "layer/paths.h"
#include "layer/syserr.h"
#include "win/files.h"
#include "win/kernel.h"

namespace layer::files {

std::string Parent(const std::string& path) {
  auto slash = path.find_last_of('/');
  // Example: "/a/b" gives "/a", while "/a" and a bare "a" both give "/". A name without a slash is
  // therefore judged against the root, not the working folder.
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void SetErrorFor(const std::string& path, int error) {
  if (error != ENOENT) {
    SetLastError(ErrorFromErrno(error));
    return;
  }
  struct stat st {};
  // A missing file whose parent is an existing folder is "file not found"; anything else,
  // including a parent that is a file, is "path not found".
  bool folder = stat(Parent(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  SetLastError(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

std::optional<std::string> Map(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return ToLinuxPath(path);
}

DWORD Attributes(const struct stat& st, const std::string& name) {
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  // The size test excludes "." and the comparison excludes "..", so neither is ever hidden.
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

FILETIME ToFileTime(const timespec& time) {
  // 100 ns units since 1601-01-01.
  uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + 11644473600ull) * 10000000ull +
                   static_cast<uint64_t>(time.tv_nsec) / 100;
  // The low 32 bits go first and the high 32 bits second.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace layer::files
