// Copying, moving, deleting, folders and attributes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal.h"
#include "layer/handles.h"
#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/syserr.h"
#include "layer/text.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

using layer::files::Map;
using layer::files::Parent;
using layer::files::SetErrorFor;

// On failure errno is left as stat set it, for the caller's SetErrorFor.
bool Stat(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0; }

// Copies source to a new file beside target, then renames it into place, keeping mode and times.
bool CopyInto(const std::string& source, const std::string& target, bool replace, bool sync) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetErrorFor(source, errno);
    return false;
  }
  struct stat st {};
  fstat(in, &st);
  // A folder cannot be copied, and trying reports ERROR_ACCESS_DENIED.
  if (S_ISDIR(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The temporary file sits beside the target, so the later rename or link stays within one file
  // system. The pid suffix keeps concurrent processes apart.
  std::string temporary = target + ".tavrin-copy-" + std::to_string(getpid());
  // The new file takes the source's permission bits, subject to the umask. O_TRUNC discards a
  // leftover file of the same name.
  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    SetErrorFor(temporary, errno);
    close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    // A read interrupted by a signal is retried. A result of 0 means end of file and success, and
    // a negative result means a read error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Partial writes are continued until the whole chunk is written.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that returns 0 counts as failure, so the loop cannot spin forever.
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  // errno is captured before futimens and close can overwrite it. It is only used when ok is
  // false.
  int error = errno;
  timespec times[2] = {st.st_atim, st.st_mtim};
  // The times are set on the open descriptor before close, and a failure here is ignored.
  futimens(out, times);
  if (ok && sync && fsync(out) != 0) {
    ok = false;
    error = errno;
  }
  close(in);
  // A close error, which can carry a delayed write error, is reported only when nothing earlier
  // failed.
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) {
    // Without replace the target must not appear: link fails when it exists.
    if (replace) {
      ok = rename(temporary.c_str(), target.c_str()) == 0;
    } else {
      ok = link(temporary.c_str(), target.c_str()) == 0;
    }
    if (!ok) error = errno;
  }
  // The temporary file is always removed. After a rename it no longer exists, and after a link the
  // target keeps the data under its own name.
  unlink(temporary.c_str());
  if (!ok) {
    // EEXIST comes from link finding a target that appeared after CopyFileW's check.
    if (error == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else SetLastError(layer::ErrorFromErrno(error));
  }
  return ok;
}

}  // namespace

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  auto source = Map(existing);
  if (!source) return FALSE;
  auto destination = Map(target);
  if (!destination) return FALSE;
  struct stat st {};
  // The source is checked first, so a missing source reports not-found before the target is looked
  // at.
  if (!Stat(*source, &st)) {
    SetErrorFor(*source, errno);
    return FALSE;
  }
  struct stat dt {};
  if (Stat(*destination, &dt)) {
    // This early check gives a quick answer. CopyInto checks again atomically through link.
    if (failIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    // Copying a file onto itself is detected by device and inode and reported as a sharing
    // violation. A folder target is refused with ERROR_ACCESS_DENIED.
    if (S_ISDIR(dt.st_mode) || (st.st_dev == dt.st_dev && st.st_ino == dt.st_ino)) {
      SetLastError(S_ISDIR(dt.st_mode) ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  // The target is replaced only when failIfExists is false, and the copy is not synced.
  return CopyInto(*source, *destination, !failIfExists, false);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  auto source = Map(existing);
  if (!source) return FALSE;
  if (!target) {
    // Deleting at the next start is not supported.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto destination = Map(target);
  if (!destination) return FALSE;
  struct stat st {};
  // lstat is used so a symbolic link is moved as itself, not as the file it points to.
  if (lstat(source->c_str(), &st) != 0) {
    SetErrorFor(*source, errno);
    return FALSE;
  }
  bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  struct stat dt {};
  bool targetExists = lstat(destination->c_str(), &dt) == 0;
  // A target that is the same inode, for example another hard link to the source, does not count
  // as an existing target.
  bool sameFile = targetExists && st.st_dev == dt.st_dev && st.st_ino == dt.st_ino;
  if (targetExists && !sameFile) {
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // With replace set, a folder still cannot replace anything or be replaced.
    if (S_ISDIR(dt.st_mode) || S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // One rename on one file system (without replace: never over a file that appears meanwhile).
  int result = replace || sameFile ? rename(source->c_str(), destination->c_str())
                                   : renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, destination->c_str(),
                                               RENAME_NOREPLACE);
  if (result == 0) {
    // This is reached only after an in-place rename succeeds.
    layer::FileMoved(*source, *destination);
    if (flags & MOVEFILE_WRITE_THROUGH) {
      // Write-through syncs the destination's folder so the new entry is on disk. Open or sync
      // failures are ignored.
      int dir = open(Parent(*destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        fsync(dir);
        close(dir);
      }
    }
    return TRUE;
  }
  int error = errno;
  // Across file systems the move becomes a copy followed by a delete, and only when
  // MOVEFILE_COPY_ALLOWED is set. Folders are never copied.
  if (error == EXDEV) {
    if (!(flags & MOVEFILE_COPY_ALLOWED)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Write-through makes CopyInto fsync the new file.
    if (!CopyInto(*source, *destination, replace, flags & MOVEFILE_WRITE_THROUGH)) return FALSE;
    // The source is deleted only once the copy is in place. If the delete fails, both files remain
    // and FALSE is returned.
    if (unlink(source->c_str()) != 0) {
      layer::SetLastErrorFromErrno();
      return FALSE;
    }
    return TRUE;
  }
  // With RENAME_NOREPLACE, EEXIST means the target appeared after the lstat check above.
  if (error == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
  } else {
    SetErrorFor(*destination, error);
  }
  return FALSE;
}

// The file may be copied across file systems, but an existing target is never replaced.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED); }

BOOL DeleteFileW(LPCWSTR path) {
  auto linux = Map(path);
  if (!linux) return FALSE;
  struct stat st {};
  // Because lstat is used, a symbolic link to a folder is deleted, while a real folder is refused.
  if (lstat(linux->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(linux->c_str()) != 0) {
    SetErrorFor(*linux, errno);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The UTF-8 path is converted and then handled by DeleteFileW.
  return DeleteFileW(layer::FromUtf8(path).c_str());
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  auto linux = Map(path);
  if (!linux) return FALSE;
  // Only the last component is created. A missing parent is reported directly as
  // ERROR_PATH_NOT_FOUND.
  if (mkdir(linux->c_str(), layer::kPrivateFolderMode) != 0) {
    int error = errno;
    SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : layer::ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  auto linux = Map(path);
  if (!linux) return FALSE;
  if (rmdir(linux->c_str()) != 0) {
    int error = errno;
    if (error == ENOTDIR) SetLastError(ERROR_DIRECTORY);
    else if (error == EEXIST) SetLastError(ERROR_DIR_NOT_EMPTY);
    else SetErrorFor(*linux, error);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  auto linux = Map(path);
  if (!linux) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  // stat follows links, so a link reports the attributes of its target.
  if (stat(linux->c_str(), &st) != 0) {
    SetErrorFor(*linux, errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  // The name is the text after the last slash, or the whole path when it has none. For "/" it is
  // empty and so not hidden.
  return layer::files::Attributes(st, linux->substr(linux->find_last_of('/') + 1));
}

// Any failure, a null path included, counts as "does not exist".
BOOL PathFileExistsW(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
