// WaitForSingleObject / WaitForMultipleObjects over any Waitable. Every object's state lives under one
// lock, so that a wait takes objects atomically (an auto-reset event releases exactly one waiter).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <vector>

#include "layer/handles.h"
#include "win/kernel.h"

namespace layer {
namespace {
std::condition_variable& WaitCondition() {
  static auto* condition = new std::condition_variable;
  return *condition;
}
size_t blocked = 0;  // under WaitLock()
// Objects changed by other processes are looked at this often.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
}  // namespace

std::mutex& WaitLock() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

void WakeWaiters() { WaitCondition().notify_all(); }

size_t BlockedWaiters() {
  std::lock_guard lock(WaitLock());
  return blocked;
}

}  // namespace layer

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<layer::Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = layer::FindHandleAs<layer::Waitable>(handles[i]);
    if (!object) return WAIT_FAILED;
    // Waiting for all of one object twice could never be satisfied (as on the platform: refused).
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(layer::WaitLock());
  std::vector<uint64_t> marks;
  bool polled = false;
  for (auto& object : objects) {
    marks.push_back(object->WaitMark());
    polled = polled || object->Polled();
  }
  for (;;) {
    if (waitAll) {
      bool anyAbandoned = false;
      DWORD taken = 0;
      for (; taken < count; ++taken) {
        bool abandoned = false;
        if (!objects[taken]->TryTake(marks[taken], &abandoned)) break;
        anyAbandoned = anyAbandoned || abandoned;
      }
      if (taken == count) return anyAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      while (taken > 0) objects[--taken]->Untake();
    } else {
      for (DWORD i = 0; i < count; ++i) {
        bool abandoned = false;
        if (objects[i]->TryTake(marks[i], &abandoned)) return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    auto now = Clock::now();
    if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
    auto until = milliseconds == INFINITE ? Clock::time_point::max() : deadline;
    if (polled) until = std::min(until, now + layer::kPollInterval);
    ++layer::blocked;
    if (until == Clock::time_point::max()) {
      layer::WaitCondition().wait(lock);
    } else {
      layer::WaitCondition().wait_until(lock, until);
    }
    --layer::blocked;
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
