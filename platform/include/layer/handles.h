// The handle table and the kernel objects behind HANDLEs. Other areas extend KernelObject (and Waitable,
// to make their objects work with WaitForSingleObject/WaitForMultipleObjects).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "win/types.h"

namespace layer {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// An object a thread can wait for. Every method is called with WaitLock() held. A wait asks each object
// for a mark when it starts, then calls TryTake until one succeeds or the time is up.
// Whoever changes an object's state does so under WaitLock() and then calls WakeWaiters().
class Waitable : public KernelObject {
 public:
  // A value saved at the start of a wait and handed to TryTake (a manual-reset event counts its sets,
  // so that a set releases every thread waiting at that moment even when a reset follows at once).
  virtual uint64_t WaitMark() { return 0; }
  // Satisfies the wait when signalled, taking the object where the kind says so (an auto-reset event is
  // reset, a mutex becomes owned by the calling thread). Sets *abandoned for a mutex whose owner died.
  virtual bool TryTake(uint64_t mark, bool* abandoned) = 0;
  // Gives back what TryTake took (when a wait for all objects cannot take every one).
  virtual void Untake() {}
  // True when the state can change without WakeWaiters (another process): waits then poll it.
  virtual bool Polled() { return false; }
};

std::mutex& WaitLock();
// Call after changing a Waitable's state (WaitLock() need not be held).
void WakeWaiters();
// How many threads are blocked in a wait now (lets a test know its waiters are really waiting).
size_t BlockedWaiters();

// A kernel object on a Linux file descriptor (files; other areas use it for pipes). Owns the descriptor.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileObject() override;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool deleteOnClose = false;
  bool appendOnly = false;
  // Opened with FILE_SHARE_WRITE. Without it the platform keeps the file in place while it is open, so
  // that its path names the held file (HeldFile).
  bool writeShared = true;

 private:
  friend void FileMoved(const std::string& from, const std::string& to);
  int fd_;
  std::string path_;  // changed under the table's lock only
};

// A handle follows its file: once the file at from has been renamed to to, the handles opened at from
// are handles of the file at to.
void FileMoved(const std::string& from, const std::string& to);

// The file this process holds open at a Linux path (matched without regard to case) without write
// sharing, or null. Linux does not keep such a file from being replaced, so what the platform would find
// at the path is this one.
std::shared_ptr<FileObject> HeldFile(const std::string& path);

// Puts an object into the table; the handle is never NULL nor INVALID_HANDLE_VALUE.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, or nothing (then the last error is ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle);
// Removes the handle; false when it was not in the table.
bool RemoveHandle(HANDLE handle);

void SetLastErrorInvalidHandle();

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(FindHandle(handle));
  if (!object) SetLastErrorInvalidHandle();
  return object;
}

}  // namespace layer
