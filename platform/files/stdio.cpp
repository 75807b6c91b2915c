// The C run-time's file opening with Windows paths.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/syserr.h"
#include "layer/text.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

// fopen's mode from the run-time's: "t", "ccs=..." and the platform's extra letters dropped.
std::string LinuxMode(const std::string& mode) {
  std::string out;
  // Everything from the first comma on is dropped, and then any letter fopen does not know.
  // Example: "rt, ccs=UTF-8" gives "r".
  for (char c : mode.substr(0, mode.find(','))) {
    if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b' || c == 'x') out += c;
  }
  return out;
}

// Only not-found and too-long names have their own errno values. Every other error becomes EINVAL.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

FILE* Open(const std::wstring& path, const std::string& mode, errno_t* error) {
  auto linux = layer::ToLinuxPath(path);
  if (!linux) {
    *error = ErrnoOf(GetLastError());
    return nullptr;
  }
  std::string m = LinuxMode(mode);
  // A mode with none of the known letters fails with EINVAL.
  if (m.empty()) {
    *error = EINVAL;
    return nullptr;
  }
  FILE* file = nullptr;
  // Modes without w, a or x, such as "r" and "r+", create nothing and go straight to fopen.
  if (m.find_first_of("wax") == std::string::npos) {
    file = fopen(linux->c_str(), m.c_str());
  } else {
    // A file the call creates is private to the user, as every file the layer creates.
    bool both = m.find('+') != std::string::npos;
    int flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC;
    // 'a' opens for appending and anything else truncates. 'x' adds O_EXCL, so an existing file
    // makes the open fail.
    flags |= m.find('a') != std::string::npos ? O_APPEND : O_TRUNC;
    if (m.find('x') != std::string::npos) flags |= O_EXCL;
    int fd = open(linux->c_str(), flags, layer::kPrivateFileMode);
    // fdopen gets a mode rebuilt without 'b' and 'x', because open has already applied them.
    file = fd >= 0 ? fdopen(fd, m.find('a') != std::string::npos ? (both ? "a+" : "a") : (both ? "w+" : "w")) : nullptr;
    // If fdopen fails, the descriptor is closed here so it does not leak.
    if (fd >= 0 && !file) close(fd);
  }
  *error = file ? 0 : errno;
  if (!file) layer::SetLastErrorFromErrno();
  return file;
}

}  // namespace

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  // The error starts as EINVAL, which is what remains when path or mode is null.
  errno_t error = EINVAL;
  FILE* file = path && mode ? Open(path, layer::ToUtf8(mode), &error) : nullptr;
  errno = error;
  return file;
}

errno_t _wfopen_s(FILE** file, const wchar_t* path, const wchar_t* mode) {
  // A null output pointer returns EINVAL and opens nothing.
  if (!file) return EINVAL;
  errno_t error = EINVAL;
  *file = path && mode ? Open(path, layer::ToUtf8(mode), &error) : nullptr;
  return error;
}

errno_t fopen_s(FILE** file, const char* path, const char* mode) {
  if (!file) return EINVAL;
  errno_t error = EINVAL;
  *file = path && mode ? Open(layer::FromUtf8(path), mode, &error) : nullptr;
  return error;
}

int _wremove(const wchar_t* path) {
  if (DeleteFileW(path)) return 0;
  // The Windows error from DeleteFileW is turned back into an errno for the C run-time.
  errno = ErrnoOf(GetLastError());
  return -1;
}
