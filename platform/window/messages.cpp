// The public message calls: get, peek, dispatch, send, post, quit, timers.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "internal.h"

using namespace winarea;

namespace {

std::string Num(uint64_t v) { return std::to_string(v); }

// Sends to a window of another process of the prefix (scalar parameters only).
bool SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT& result, bool& timedOut) {
  // Gives up with result untouched when no other process owns hwnd, so the caller can fall back to
  // its own error.
  DWORD pid = RemoteOwner(hwnd);
  if (!pid) return false;
  std::string reply;
  // hwnd, message, wParam and lParam travel as unsigned decimal text. lParam is cast to uint64_t
  // first, so a negative value is sent as its two's-complement number. INFINITE is sent as -1.
  std::vector<std::string> request = {"send", Num(uintptr_t(hwnd)), Num(msg), Num(wParam), Num(uint64_t(lParam)),
                                      timeoutMs == INFINITE ? "-1" : Num(timeoutMs)};
  // The peer enforces the time-out; the extra second covers the round trip.
  int wait = timeoutMs == INFINITE || timeoutMs > UINT(INT_MAX - 1000) ? -1 : int(timeoutMs) + 1000;
  // A failed call counts as a time-out when RemoteCall reports one through the pointer or the
  // reply reads "timeout". In every failing case no result is stored.
  if (!RemoteCall(pid, request, reply, wait, &timedOut)) {
    if (reply == "timeout") timedOut = true;
    return false;
  }
  // The peer's answer is a number; anything else is no answer.
  char* end = nullptr;
  // strtoll sets errno only on overflow, so a value left over from an earlier call would reject a
  // good reply.
  errno = 0;
  long long value = strtoll(reply.c_str(), &end, 10);
  // An empty reply parses as 0 with end on its terminator, hence the explicit empty check.
  // Example: "42" gives 42, while "42x" leaves end on 'x' and fails.
  if (reply.empty() || errno || *end) return false;
  result = LRESULT(value);
  return true;
}

}  // namespace

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  // -1 marks an error, distinct from TRUE and FALSE.
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Null means no window filter and -1 is passed through as given, so only a real handle is
  // checked. The lock is released before GetMessageImpl runs.
  if (hwnd && hwnd != (HWND)-1) {
    std::lock_guard lock(S().m);
    if (!Find(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
  }
  return GetMessageImpl(msg, hwnd, filterMin, filterMax);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  // Unlike GetMessageW, a null msg gives FALSE without an error code, and the window handle is not
  // checked here.
  if (!msg) return FALSE;
  return PeekMessageImpl(msg, hwnd, filterMin, filterMax, removeFlags);
}

BOOL WaitMessage() {
  WaitMessageImpl();
  return TRUE;
}

// WM_CHAR comes with the key event from the display, so there is nothing to translate here.
BOOL TranslateMessage(const MSG* msg) {
  // Nothing is posted. The return value only reports whether the message is a key-down.
  return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only the procedure of a live timer is called: a posted WM_TIMER (even from another process) names any address.
    bool known = false;
    // Only the calling thread's queue is searched, so a timer stored on another thread's queue
    // never matches here.
    auto q = CurrentQueue();
    {
      std::lock_guard lock(S().m);
      // All three must agree. Example: after SetTimer(h, 5, 100, f), MSG{h, WM_TIMER, 5, f}
      // matches, but the same message with id 6 or another address does not.
      for (auto& t : q->timers)
        known = known || (t.hwnd == msg->hwnd && t.id == msg->wParam && LPARAM(t.proc) == msg->lParam);
    }
    if (!known) return 0;
    // The procedure gets the current tick count as its time argument, and the dispatch always
    // returns 0.
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // A thread message without a timer procedure has no window to go to and yields 0.
  if (!msg->hwnd) return 0;
  {
    auto self = CurrentQueue();  // before the lock: creating the queue takes it
    std::lock_guard lock(S().m);
    // Only windows on the caller's own queue are dispatched. Another thread's window yields 0
    // without its procedure running.
    Window* w = Find(msg->hwnd);
    if (!w || w->queue != self) return 0;
  }
  // The procedure is called after the lock is released.
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool timedOut = false;
  // A window of this process is tried first, then a remote one with no time-out. A genuine result
  // of 0 looks the same as the failure below, apart from the error code.
  if (SendLocal(hwnd, msg, wParam, lParam, std::nullopt, result, timedOut)) return result;
  if (SendRemote(hwnd, msg, wParam, lParam, INFINITE, result, timedOut)) return result;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  (void)flags;  // a receiver is never "hung" here; every flag waits at most the time-out
  LRESULT r = 0;
  bool timedOut = false;
  // The deadline is fixed once, before the local attempt.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ok = SendLocal(hwnd, msg, wParam, lParam, deadline, r, timedOut);
  // The remote attempt runs only when SendLocal failed without a time-out, and it gets the full
  // timeoutMs rather than what is left.
  if (!ok && !timedOut) ok = SendRemote(hwnd, msg, wParam, lParam, timeoutMs, r, timedOut);
  if (!ok) {
    SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // On success the result is copied only if a pointer was given, and the call returns 1.
  if (result) *result = DWORD_PTR(r);
  return 1;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null hwnd posts a thread message to the calling thread's own queue.
  if (!hwnd) {
    auto self = CurrentQueue();  // before the lock: creating the queue takes it
    std::lock_guard lock(S().m);
    return PostTo(*self, nullptr, msg, wParam, lParam);
  }
  {
    std::lock_guard lock(S().m);
    // A local window gets the message on its owning queue, whichever thread posts it.
    if (Window* w = Find(hwnd)) return PostTo(*w->queue, hwnd, msg, wParam, lParam);
  }
  if (DWORD pid = RemoteOwner(hwnd)) {
    std::string reply;
    // A foreign window is reached through its process with a 5000 ms wait. Only the numbers are
    // sent, so a pointer in wParam or lParam arrives as a bare address.
    if (RemoteCall(pid, {"post", Num(uintptr_t(hwnd)), Num(msg), Num(wParam), Num(uint64_t(lParam))}, reply, 5000))
      return TRUE;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(S().m);
  auto it = S().queues.find(threadId);
  // Only threads that already have a queue can receive. A refused PostTo reports the same error as
  // an unknown thread.
  if (it == S().queues.end() || !PostTo(*it->second, nullptr, msg, wParam, lParam)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

VOID PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  std::lock_guard lock(S().m);
  // The quit is recorded as flags on the caller's queue, not as an entry in its posted list, and
  // the queue is woken so a waiting thread notices.
  q->quit = true;
  q->quitCode = exitCode;
  q->Wake();
}

// Non-zero while the calling thread is handling a sent message.
BOOL InSendMessage() { return CurrentQueue()->inSend > 0; }

// Reads the calling thread's queue without taking S().m.
DWORD GetMessageTime() { return CurrentQueue()->last.time; }

DWORD GetMessagePos() {
  POINT p = CurrentQueue()->last.pt;
  // x goes to the low word and y to the high word, each cut to 16 bits.
  return DWORD(MAKELONG(p.x, p.y));
}

DWORD GetQueueStatus(UINT flags) {
  auto q = CurrentQueue();
  std::lock_guard lock(S().m);
  DWORD status = 0;
  if (!q->posted.empty()) status |= QS_POSTMESSAGE;
  if (!q->sent.empty()) status |= QS_SENDMESSAGE;
  auto now = Clock::now();
  // A timer counts once its due time is at or before now.
  for (auto& t : q->timers)
    if (t.due <= now) status |= QS_TIMER;
  // Paint is pending for any window on this queue whose own style is visible and whose update
  // rectangle is not empty. Every window is scanned.
  for (auto& [hwnd, w] : S().windows)
    if (w->queue == q && w->visible() && !IsRectEmpty(&w->update)) status |= QS_PAINT;
  status &= flags;
  // Only requested bits survive, and they are returned in both words. Example: flags QS_TIMER with
  // a due timer gives QS_TIMER | QS_TIMER << 16.
  return status << 16 | status;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  auto self = CurrentQueue();
  std::lock_guard lock(S().m);
  std::shared_ptr<Queue> q = self;
  if (hwnd) {
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // A window timer is stored on the window's queue, which may belong to another thread.
    q = w->queue;
  } else {
    // Thread timers get fresh ids, as on the platform.
    static UINT_PTR next = 0x7FFF;
    // The counter is shared by all threads and advanced under S().m, so the first thread timer
    // gets 0x8000. The caller's id is discarded.
    id = ++next;
  }
  // Intervals under 10 ms are raised to 10, so 0 and 5 both become 10.
  elapseMs = elapseMs < 10 ? 10 : elapseMs;
  auto due = Clock::now() + std::chrono::milliseconds(elapseMs);
  for (auto& t : q->timers) {
    // A timer with the same hwnd and id is replaced in place, restarting its due time, instead of
    // being added twice.
    if (t.hwnd == hwnd && t.id == id) {
      t = Timer{hwnd, id, elapseMs, proc, due};
      q->Wake();
      // A window timer with id 0 returns 1 so the result is non-zero. A thread timer returns its
      // new id.
      return hwnd ? (id ? id : 1) : id;
    }
  }
  q->timers.push_back(Timer{hwnd, id, elapseMs, proc, due});
  q->Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(S().m);
  // Every thread's queue is searched, not only the caller's. The first match is removed, and
  // thread timers match with a null hwnd.
  for (auto& [tid, q] : S().queues) {
    for (auto it = q->timers.begin(); it != q->timers.end(); ++it) {
      if (it->hwnd == hwnd && it->id == id) {
        q->timers.erase(it);
        return TRUE;
      }
    }
  }
  // Reached when no queue holds a timer with this hwnd and id.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
