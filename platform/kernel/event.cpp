// Events. Unnamed ones live in the process; named ones keep their state in a shared file of the prefix.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "layer/handles.h"
#include "layer/syserr.h"
#include "named.h"
#include "win/kernel.h"

namespace {

// layer::Waitable's WaitMark, TryTake and Untake are what the wait functions use; Set and Reset
// are called with layer::WaitLock held.
class Event : public layer::Waitable {
 public:
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

class LocalEvent : public Event {
 public:
  LocalEvent(bool manual, bool signaled) : manual_(manual), signaled_(signaled) {}
  // The mark is the count of Sets so far; a waiter compares it later to see whether a Set happened
  // in between.
  uint64_t WaitMark() override { return sets_; }
  // A manual-reset event releases a waiter while it is signaled or after any Set since the mark,
  // even one that a Reset has already undone; an auto-reset event is released only by consuming
  // the signal.
  bool TryTake(uint64_t mark, bool*) override {
    if (manual_) return signaled_ || sets_ != mark;
    if (!signaled_) return false;
    signaled_ = false;
    return true;
  }
  // Untake gives back an auto-reset signal that was taken; a manual-reset event consumed nothing,
  // so it has nothing to restore.
  void Untake() override {
    if (!manual_) signaled_ = true;
  }
  void Set() override {
    signaled_ = true;
    ++sets_;
  }
  void Reset() override { signaled_ = false; }

 private:
  bool manual_;
  bool signaled_;
  uint64_t sets_ = 0;
};

// The state shared by the processes that hold a named event.
struct SharedEventState {
  std::atomic<uint32_t> manual;
  std::atomic<uint32_t> signaled;
  std::atomic<uint64_t> sets;
};

class NamedEventFile : public layer::NamedObject {
 public:
  ~NamedEventFile() override {
    if (state) munmap(state, sizeof(SharedEventState));
  }
  SharedEventState* state = nullptr;
};

class NamedEvent : public Event {
 public:
  explicit NamedEvent(std::shared_ptr<NamedEventFile> file) : file_(std::move(file)) {}
  uint64_t WaitMark() override { return file_->state->sets.load(); }
  bool TryTake(uint64_t mark, bool*) override {
    SharedEventState& s = *file_->state;
    if (s.manual.load()) return s.signaled.load() != 0 || s.sets.load() != mark;
    uint32_t expected = 1;
    // The compare-exchange turns 1 into 0 for one taker only, so a single Set of an auto-reset
    // event releases one waiter across all processes.
    return s.signaled.compare_exchange_strong(expected, 0);
  }
  void Untake() override {
    if (!file_->state->manual.load()) file_->state->signaled.store(1);
  }
  bool Polled() override { return true; }
  void Set() override {
    file_->state->signaled.store(1);
    file_->state->sets.fetch_add(1);
  }
  void Reset() override { file_->state->signaled.store(0); }

 private:
  std::shared_ptr<NamedEventFile> file_;
};

std::shared_ptr<NamedEventFile> OpenNamedEvent(LPCWSTR name, bool create, bool manual, bool initial,
                                               bool* existed) {
  auto object = layer::OpenNamed(
      "event", name, create, existed, [] { return std::make_shared<NamedEventFile>(); },
      [&](layer::NamedObject& o, bool fresh) {
        auto& file = static_cast<NamedEventFile&>(o);
        // For a new object, truncating to 0 first and then growing the file zero-fills it, so no
        // stale bytes from an earlier file survive.
        if (fresh && ftruncate(file.fd, 0) != 0) return layer::SetLastErrorFromErrno(), false;
        if (ftruncate(file.fd, sizeof(SharedEventState)) != 0) return layer::SetLastErrorFromErrno(), false;
        void* p = mmap(nullptr, sizeof(SharedEventState), PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
        if (p == MAP_FAILED) return layer::SetLastErrorFromErrno(), false;
        file.state = static_cast<SharedEventState*>(p);
        // Only the creator stores manual and initial; a later opener keeps the state already in
        // the file, ignoring its own arguments.
        if (fresh) {
          file.state->manual.store(manual);
          file.state->signaled.store(initial);
        }
        return true;
      });
  return std::static_pointer_cast<NamedEventFile>(object);
}

std::shared_ptr<Event> FindEvent(HANDLE handle) { return layer::FindHandleAs<Event>(handle); }

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    return layer::AddHandle(std::make_shared<LocalEvent>(manualReset, initialState));
  }
  bool existed = false;
  auto file = OpenNamedEvent(name, true, manualReset, initialState, &existed);
  if (!file) return nullptr;
  HANDLE handle = layer::AddHandle(std::make_shared<NamedEvent>(file));
  // Opening an existing name succeeds with ERROR_ALREADY_EXISTS, and the existing event keeps its
  // reset mode and state.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // create is false, so a missing name fails; the manual and initial arguments go unused because
  // the object is never fresh.
  auto file = OpenNamedEvent(name, false, false, false, nullptr);
  if (!file) return nullptr;
  return layer::AddHandle(std::make_shared<NamedEvent>(file));
}

BOOL SetEvent(HANDLE handle) {
  auto event = FindEvent(handle);
  if (!event) return FALSE;
  {
    // The state changes under WaitLock, and WakeWaiters runs only after the lock is released.
    std::lock_guard lock(layer::WaitLock());
    event->Set();
  }
  layer::WakeWaiters();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = FindEvent(handle);
  if (!event) return FALSE;
  std::lock_guard lock(layer::WaitLock());
  // Reset wakes no one, because no waiter can newly succeed once the event is unsignaled.
  event->Reset();
  return TRUE;
}
