// Mutexes, owned by a thread and taken recursively. A named mutex is held across processes with an
// exclusive flock on its file in <prefix>/run (so it dies with its process); the file's first byte is 1
// while it is held, which tells the next owner that a holder died without releasing it (abandoned).
#include <sys/file.h>
#include <unistd.h>

#include <vector>

#include "layer/handles.h"
#include "layer/syserr.h"
#include "named.h"
#include "win/kernel.h"

namespace {

class Mutex;

// Mutexes the current thread owns; at thread exit they become abandoned.
struct OwnedMutexes {
  std::vector<std::weak_ptr<Mutex>> list;
  ~OwnedMutexes();
};
thread_local OwnedMutexes owned;

class Mutex : public layer::Waitable, public std::enable_shared_from_this<Mutex> {
 public:
  bool TryTake(uint64_t, bool* abandoned) override {
    DWORD self = GetCurrentThreadId();
    if (owner_ == self) {
      ++count_;
      return true;
    }
    if (owner_ != 0 || !Lock(abandoned)) return false;
    owner_ = self;
    count_ = 1;
    std::erase_if(owned.list, [](auto& weak) {
      auto mutex = weak.lock();
      return !mutex || !mutex->OwnedByCaller();
    });
    owned.list.push_back(weak_from_this());
    return true;
  }
  void Untake() override { Release(); }
  bool OwnedByCaller() const { return owner_ == GetCurrentThreadId(); }
  void Release() {
    if (--count_ > 0) return;
    owner_ = 0;
    Unlock(false);
  }
  // The owning thread ended.
  void Abandon() {
    owner_ = 0;
    count_ = 0;
    Unlock(true);
  }

 protected:
  virtual bool Lock(bool* abandoned) {
    *abandoned = abandoned_;
    abandoned_ = false;
    return true;
  }
  virtual void Unlock(bool abandon) { abandoned_ = abandon; }

 private:
  DWORD owner_ = 0;
  int count_ = 0;
  bool abandoned_ = false;
};

OwnedMutexes::~OwnedMutexes() {
  bool any = false;
  {
    std::lock_guard lock(layer::WaitLock());
    for (auto& weak : list) {
      auto mutex = weak.lock();
      if (mutex && mutex->OwnedByCaller()) {
        mutex->Abandon();
        any = true;
      }
    }
  }
  if (any) layer::WakeWaiters();
}

class NamedMutex : public Mutex {
 public:
  explicit NamedMutex(std::shared_ptr<layer::NamedObject> file) : file_(std::move(file)) {}
  bool Polled() override { return true; }

 protected:
  bool Lock(bool* abandoned) override {
    if (flock(file_->fd, LOCK_EX | LOCK_NB) != 0) return false;
    char held = 0;
    *abandoned = pread(file_->fd, &held, 1, 0) == 1 && held == 1;
    Mark(1);
    return true;
  }
  void Unlock(bool abandon) override {
    if (!abandon) Mark(0);
    flock(file_->fd, LOCK_UN);
  }
  // A failed write only loses the abandoned report; the lock itself holds.
  void Mark(char value) { (void)!pwrite(file_->fd, &value, 1, 0); }

 private:
  std::shared_ptr<layer::NamedObject> file_;
};

std::shared_ptr<Mutex> OpenMutex(LPCWSTR name, bool create, bool* existed) {
  auto file = layer::OpenNamed(
      "mutex", name, create, existed, [] { return std::make_shared<layer::NamedObject>(); },
      [](layer::NamedObject& o, bool fresh) {
        // A new mutex is not abandoned, whatever a dead holder of an earlier one left in the file.
        const char zero = 0;
        if (fresh) (void)!pwrite(o.fd, &zero, 1, 0);
        return true;
      });
  if (!file) return nullptr;
  // One Mutex per named object in this process, so that its handles share the owner.
  static auto& mapMutex = *new std::mutex;
  static auto& map = *new std::vector<std::pair<std::weak_ptr<layer::NamedObject>, std::weak_ptr<Mutex>>>;
  std::lock_guard lock(mapMutex);
  for (auto& [f, m] : map) {
    auto mutex = m.lock();
    if (mutex && f.lock() == file) return mutex;
  }
  std::erase_if(map, [](auto& entry) { return entry.second.expired(); });
  auto mutex = std::make_shared<NamedMutex>(file);
  map.emplace_back(file, mutex);
  return mutex;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  bool existed = false;
  std::shared_ptr<Mutex> mutex;
  if (!name || !*name) {
    mutex = std::make_shared<Mutex>();
  } else {
    mutex = OpenMutex(name, true, &existed);
    if (!mutex) return nullptr;
  }
  if (initialOwner && !existed) {
    bool abandoned = false;
    std::lock_guard lock(layer::WaitLock());
    mutex->TryTake(0, &abandoned);
  }
  HANDLE handle = layer::AddHandle(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mutex = OpenMutex(name, false, nullptr);
  if (!mutex) return nullptr;
  return layer::AddHandle(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = layer::FindHandleAs<Mutex>(handle);
  if (!mutex) return FALSE;
  {
    std::lock_guard lock(layer::WaitLock());
    if (!mutex->OwnedByCaller()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    mutex->Release();
  }
  layer::WakeWaiters();
  return TRUE;
}
