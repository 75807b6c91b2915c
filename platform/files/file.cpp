// CreateFileW and the calls on file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "layer/handles.h"
#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/sealed.h"
#include "layer/syserr.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

std::shared_ptr<layer::FileObject> FindFile(HANDLE handle) { return layer::FindHandleAs<layer::FileObject>(handle); }

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto path = layer::ToLinuxPath(name);
  if (!path) return INVALID_HANDLE_VALUE;
  bool read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  int mode = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  int openFlags = O_CLOEXEC;
  switch (disposition) {
    case CREATE_NEW: openFlags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: openFlags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: openFlags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      openFlags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  bool existed = stat(path->c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    // A folder opens only for its metadata, and only with backup semantics.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW) {
      SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    mode = O_RDONLY;
    openFlags = O_CLOEXEC | O_DIRECTORY;
  }
  if (flags & FILE_FLAG_WRITE_THROUGH) openFlags |= O_DSYNC;
  int fd = open(path->c_str(), mode | openFlags, layer::kPrivateFileMode);
  if (fd < 0) {
    int error = errno;
    if (error == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      layer::files::SetErrorFor(*path, error);
    }
    return INVALID_HANDLE_VALUE;
  }
  // Without write sharing nobody may change the file while this handle is open: a handle that only reads
  // it reads a sealed copy taken now, which is also what starts when the file is started.
  struct stat opened {};
  if (read && !write && !(share & FILE_SHARE_WRITE) && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    int copy = layer::SealedCopy(fd, *path);
    int error = errno;
    close(fd);
    if (copy < 0) {
      SetLastError(layer::ErrorFromErrno(error));
      return INVALID_HANDLE_VALUE;
    }
    fd = copy;
  }
  auto file = std::make_shared<layer::FileObject>(fd, *path);
  file->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
  file->appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | FILE_WRITE_DATA | GENERIC_ALL));
  file->writeShared = share & FILE_SHARE_WRITE;
  HANDLE handle = layer::AddHandle(file);
  // CREATE_ALWAYS and OPEN_ALWAYS tell that the file was there.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (overlapped || (!buffer && bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reads until bytes or the end, as a disk file does; a pipe returns what is there.
  DWORD total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < bytes) {
    ssize_t n = read(file->fd(), out + total, bytes - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A handle not opened for reading, or a pipe whose write end is gone.
      if (errno == EBADF) SetLastError(ERROR_ACCESS_DENIED);
      else if (errno == EPIPE) SetLastError(ERROR_BROKEN_PIPE);
      else layer::SetLastErrorFromErrno();
      if (bytesRead) *bytesRead = total;
      return FALSE;
    }
    // A read that got all it asked for ends the call; only after a short one does the handle's kind tell
    // whether more may come (a file) or that was what is there (a pipe).
    if (static_cast<DWORD>(n) == bytes - total) {
      total = bytes;
      break;
    }
    struct stat st {};
    bool pipe = fstat(file->fd(), &st) == 0 && S_ISFIFO(st.st_mode);
    if (n == 0) {
      // A pipe whose writers are all gone ends with ERROR_BROKEN_PIPE, as on the platform.
      if (pipe && total == 0 && bytes > 0) {
        SetLastError(ERROR_BROKEN_PIPE);
        if (bytesRead) *bytesRead = 0;
        return FALSE;
      }
      break;
    }
    total += static_cast<DWORD>(n);
    if (!S_ISREG(st.st_mode)) break;
  }
  if (bytesRead) *bytesRead = total;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (overlapped || (!buffer && bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (file->appendOnly) lseek(file->fd(), 0, SEEK_END);
  DWORD total = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (total < bytes) {
    ssize_t n = write(file->fd(), in + total, bytes - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EBADF) SetLastError(ERROR_ACCESS_DENIED);  // not opened for writing
      else if (errno == EPIPE) SetLastError(ERROR_NO_DATA);
      else layer::SetLastErrorFromErrno();
      if (bytesWritten) *bytesWritten = total;
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = total;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t current = lseek(file->fd(), 0, SEEK_CUR);
  off_t end = whence == SEEK_END ? lseek(file->fd(), 0, SEEK_END) : 0;
  lseek(file->fd(), current, SEEK_SET);
  off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : end;
  off_t target = 0;
  bool overflow = __builtin_add_overflow(base, distance.QuadPart, &target);
  if (current < 0 || overflow || target < 0) {
    SetLastError(current < 0 ? ERROR_SEEK : overflow ? ERROR_INVALID_PARAMETER : ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  off_t position = lseek(file->fd(), target, SEEK_SET);
  if (position < 0) {
    layer::SetLastErrorFromErrno();
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  LARGE_INTEGER move;
  move.QuadPart = distanceHigh ? (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                               : static_cast<LONGLONG>(distance);
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handle, move, &position, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = position.u.HighPart;
  SetLastError(ERROR_SUCCESS);  // INVALID_SET_FILE_POINTER can be a valid low part
  return position.u.LowPart;
}

BOOL SetEndOfFile(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  off_t position = lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd(), position) != 0) {
    layer::SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  struct stat st {};
  if (!size || fstat(file->fd(), &st) != 0) {
    if (size) layer::SetLastErrorFromErrno();
    else SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  SetLastError(ERROR_SUCCESS);  // INVALID_FILE_SIZE can be a valid low part
  return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (fsync(file->fd()) != 0 && errno != EINVAL) {
    layer::SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}
