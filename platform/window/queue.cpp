// Per-thread message queues: posted and sent messages, timers, WM_PAINT and WM_QUIT.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "internal.h"

namespace winarea {

// The state is created on the heap and never deleted, so no destructor order at exit can leave a
// caller holding a destroyed object.
State& S() {
  static State* state = new State;
  return *state;
}

Queue::~Queue() {
  // eventfd returns -1 on failure, so only a real descriptor is closed.
  if (wakeFd >= 0) close(wakeFd);
}

void Queue::Wake() {
  // An eventfd adds the written value to its counter. Writing 1 makes the descriptor readable, so
  // a poll in WaitWake returns.
  uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) {
    // The counter is full, so a wake-up is pending anyway.
  }
}

namespace {

// Ends the thread's queue when the thread exits: pending senders get 0, its windows are gone.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    // A thread that never called CurrentQueue has no queue, and its exit leaves the shared state
    // alone.
    if (!queue) return;
    End();
    // This runs after End has released S().m, because StopServerWhenIdle takes the server lock
    // before S().m.
    StopServerWhenIdle();
  }
  void End() {
    std::lock_guard lock(S().m);
    // Once alive is false, PostTo, RunOnOwner, QueueOnOwner and cross-thread SendLocal refuse this
    // queue. The lock keeps new calls out between this flag and the clearing below.
    queue->alive = false;
    for (auto& call : queue->sent) {
      // A sender waiting in WaitForCall sees done and returns whatever result the call holds,
      // because nothing will run the call now.
      call->done = true;
      if (call->sender) call->sender->Wake();
    }
    queue->sent.clear();
    for (auto it = S().windows.begin(); it != S().windows.end();) {
      if (it->second->queue == queue) {
        ReleaseResources(it->second.get());
        UnregisterOwner(it->first);
        TrayWindowGone(it->first);
        it = S().windows.erase(it);
      } else {
        ++it;
      }
    }
    // Only the map entry goes. Other holders of the shared_ptr, such as waiting senders, keep the
    // Queue object alive.
    S().queues.erase(queue->threadId);
  }
};
// The holder is thread_local, so its destructor runs as each thread exits.
thread_local QueueHolder t_queue;

// When min and max are both zero there is no filter. For example, InRange(WM_PAINT, WM_TIMER,
// WM_TIMER) is false and InRange(WM_PAINT, 0, 0) is true.
bool InRange(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// hwnd filter of GetMessage/PeekMessage: null = any, -1 = thread messages only, else the window and its children.
bool MatchesWindow(HWND filter, HWND hwnd) {
  if (!filter) return true;
  if (filter == (HWND)-1) return hwnd == nullptr;
  // The walk climbs parents only while the window is a child, so a top-level filter matches its
  // descendants. Find reads S().windows, so callers hold S().m.
  for (Window* w = Find(hwnd); w; w = w->child() ? Find(w->parent) : nullptr) {
    if (w->hwnd == filter) return true;
  }
  return false;
}

void Drain(int fd) {
  uint64_t value;
  // The descriptor is non-blocking, so read fails instead of blocking when the counter is zero. A
  // successful read resets the counter to zero.
  if (read(fd, &value, sizeof value) < 0) {
    // Nothing was pending (non-blocking descriptor).
  }
}

// Waits until the queue is woken or the deadline passes.
void WaitWake(Queue& q, std::optional<Clock::time_point> deadline) {
  int timeout = -1;
  if (deadline) {
    // The wait is rounded up, so a deadline 0.3 ms away waits 1 ms instead of spinning. Past
    // deadlines give 0, and the cap keeps the value inside an int; callers loop again afterwards.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeout = ms < 0 ? 0 : (ms > 1000000 ? 1000000 : int(ms));
  }
  pollfd fd{q.wakeFd, POLLIN, 0};
  // The result is ignored: a wake, a time-out or a signal all return to a caller that checks its
  // queue again.
  poll(&fd, 1, timeout);
  Drain(q.wakeFd);
}

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (t_queue.queue) return t_queue.queue;
  auto q = std::make_shared<Queue>();
  q->threadId = GetCurrentThreadId();
  // The descriptor is non-blocking so Drain never blocks, and close-on-exec so it does not pass
  // into started programs.
  q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::lock_guard lock(S().m);
  S().queues[q->threadId] = q;
  t_queue.queue = q;
  return q;
}

Window* Find(HWND hwnd) {
  auto it = S().windows.find(hwnd);
  return it == S().windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> FindShared(HWND hwnd) {
  auto it = S().windows.find(hwnd);
  return it == S().windows.end() ? nullptr : it->second;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    // The procedure is copied under the lock and called outside it, so a window procedure can call
    // functions that take S().m again.
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// Serves one sent message, if any. Called without the lock.
bool ServeOneSent(Queue& q) {
  std::shared_ptr<SentCall> call;
  {
    std::lock_guard lock(S().m);
    if (q.sent.empty()) return false;
    call = q.sent.front();
    q.sent.pop_front();
  }
  // inSend stays raised while the call runs, including any nested sends it serves.
  q.inSend++;
  LRESULT r = call->task ? call->task() : CallProc(call->hwnd, call->msg, call->wParam, call->lParam);
  q.inSend--;
  // result and done are written under S().m, the lock WaitForCall reads done under.
  std::lock_guard lock(S().m);
  call->result = r;
  call->done = true;
  // After a SendLocal time-out the sender is null, so nobody is woken and the result is dropped.
  if (call->sender) call->sender->Wake();
  return true;
}

void ServeSent(Queue& q) {
  // Serving continues until the list is empty, including calls that arrive while earlier ones run.
  while (ServeOneSent(q)) {
  }
}

// Takes the next message for GetMessage/PeekMessage in the platform's order: posted (and input), WM_QUIT,
// WM_PAINT, WM_TIMER. Sent messages are served first. Returns false when there is none.
bool Retrieve(Queue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove,
              std::optional<Clock::time_point>& nextTimer) {
  for (;;) {
    ServeSent(q);
    std::unique_lock lock(S().m);
    // A call that arrived between ServeSent and taking the lock sends the loop round again, so
    // sent messages always come before retrieval.
    if (!q.sent.empty()) continue;
    nextTimer.reset();
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (it->input) {
        if (!remove) continue;  // input tasks run only when messages are taken
        // The task is moved out and erased, then run without the lock. Any message it yields goes
        // to the front and is taken next. The break is needed because the iterator is now invalid.
        auto input = std::move(it->input);
        q.posted.erase(it);
        lock.unlock();
        MSG m{};
        if (input(m)) {
          std::lock_guard again(S().m);
          q.posted.push_front(Posted{m, nullptr});
        }
        break;
      }
      if (MatchesWindow(filter, it->msg.hwnd) && InRange(it->msg.message, min, max)) {
        out = it->msg;
        if (remove) q.posted.erase(it);
        q.last = out;
        return true;
      }
    }
    // Only the input branch unlocks, so an unowned lock means an input task ran, not that the list
    // ended.
    if (!lock.owns_lock()) continue;  // an input task ran; look again
    if (q.quit && (filter == nullptr || filter == (HWND)-1) && InRange(WM_QUIT, min, max)) {
      out = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount(), S().cursor};
      // A peek leaves quit set, so the next GetMessage still ends the loop.
      if (remove) q.quit = false;
      return true;
    }
    // Paint is never removed here. The first visible window with a non-empty update rectangle
    // keeps being returned until that rectangle is empty.
    if (InRange(WM_PAINT, min, max)) {
      for (auto& [hwnd, w] : S().windows) {
        if (w->queue.get() == &q && w->visible() && !IsRectEmpty(&w->update) && MatchesWindow(filter, hwnd)) {
          out = MSG{hwnd, WM_PAINT, 0, 0, GetTickCount(), S().cursor};
          return true;
        }
      }
    }
    auto now = Clock::now();
    for (auto& t : q.timers) {
      if (!InRange(WM_TIMER, min, max) || !MatchesWindow(filter, t.hwnd)) continue;
      if (t.due <= now) {
        out = MSG{t.hwnd, WM_TIMER, t.id, LPARAM(t.proc), GetTickCount(), S().cursor};
        // The timer is rearmed from now, so a late tick queues no catch-up ticks. For example,
        // with a 100 ms elapse and a due time of 1000 taken at 1250, the next due time is 1350.
        if (remove) t.due = now + std::chrono::milliseconds(t.elapseMs);
        return true;
      }
      // Timers not yet due bound the caller's wait by the earliest one that passes the filter.
      if (!nextTimer || t.due < *nextTimer) nextTimer = t.due;
    }
    return false;
  }
}

}  // namespace

BOOL GetMessageImpl(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  auto q = CurrentQueue();
  for (;;) {
    std::optional<Clock::time_point> next;
    if (Retrieve(*q, *msg, hwnd, min, max, true, next)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Waits for a wake or the next timer, or indefinitely when there is no timer.
    WaitWake(*q, next);
  }
}

// Waits for a cross-thread call to finish, serving the calls sent to this thread meanwhile (as the platform
// does, so two threads sending to each other never deadlock).
bool WaitForCall(Queue& q, SentCall& call, std::optional<Clock::time_point> deadline) {
  for (;;) {
    ServeSent(q);
    {
      std::lock_guard lock(S().m);
      if (call.done) return true;
    }
    // A false return leaves the call queued; the receiver may still run it.
    if (deadline && Clock::now() >= *deadline) return false;
    WaitWake(q, deadline);
  }
}

void AbandonSends(HWND hwnd) {
  for (auto& [tid, q] : S().queues) {
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      // Only window messages are abandoned. Tasks from RunOnOwner and QueueOnOwner for this window
      // stay queued.
      if ((*it)->hwnd == hwnd && !(*it)->task) {
        (*it)->done = true;
        if ((*it)->sender) (*it)->sender->Wake();
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
  }
}

LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> fn) {
  auto self = CurrentQueue();
  auto call = std::make_shared<SentCall>();
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w || !w->queue->alive) return 0;
    // On the owner thread call->task stays empty, which is how the check below tells the two cases
    // apart.
    if (w->queue != self) {
      call->hwnd = hwnd;
      call->task = std::move(fn);
      call->sender = self;
      w->queue->sent.push_back(call);
      w->queue->Wake();
    }
  }
  if (!call->task) return fn();
  // There is no deadline: this returns when the owner has served the call or its thread has ended.
  WaitForCall(*self, *call, std::nullopt);
  return call->result;
}

void QueueOnOwner(HWND hwnd, std::function<LRESULT()> fn) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w || !w->queue->alive) return;
  auto call = std::make_shared<SentCall>();
  call->hwnd = hwnd;
  call->task = std::move(fn);
  // No sender is set, so nobody waits for the result.
  w->queue->sent.push_back(call);
  w->queue->Wake();
}

// Sends to a window of this process; false (with *timedOut) when the time-out passed first.
bool SendLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::optional<Clock::time_point> deadline,
               LRESULT& result, bool& timedOut) {
  auto self = CurrentQueue();
  auto call = std::make_shared<SentCall>();
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return false;
    if (w->queue != self) {
      if (!w->queue->alive) return false;
      *call = SentCall{hwnd, msg, wParam, lParam, nullptr, 0, false, self};
      w->queue->sent.push_back(call);
      w->queue->Wake();
    }
  }
  // sender is set only for cross-thread sends.
  if (!call->sender) {
    result = CallProc(hwnd, msg, wParam, lParam);
    return true;
  }
  if (!WaitForCall(*self, *call, deadline)) {
    std::lock_guard lock(S().m);
    // The call stays in the receiver's list; clearing sender under the lock stops ServeOneSent
    // from waking this thread.
    call->sender = nullptr;  // the receiver may still run it later; its result is dropped
    timedOut = true;
    return false;
  }
  result = call->result;
  return true;
}

void PostInput(HWND hwnd, std::function<bool(MSG&)> input) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return;
  w->queue->posted.push_back(Posted{MSG{}, std::move(input)});
  w->queue->Wake();
}

bool PostTo(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A queue whose thread has ended refuses the post.
  if (!q.alive) return false;
  q.posted.push_back(Posted{MSG{hwnd, msg, wParam, lParam, GetTickCount(), S().cursor}, nullptr});
  q.Wake();
  return true;
}

void QuitWindowThreads() {
  std::lock_guard lock(S().m);
  for (auto& [hwnd, w] : S().windows) {
    // Each thread with a live top-level window gets its quit flag set, once per window; quitCode
    // is left unchanged.
    if (w->child() || !w->queue->alive) continue;
    w->queue->quit = true;
    w->queue->Wake();
  }
}

void ServeIncoming() {
  auto q = CurrentQueue();
  // Draining first keeps a wake that arrives during serving for the next poll.
  Drain(q->wakeFd);
  ServeSent(*q);
}

BOOL PeekMessageImpl(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT flags) {
  auto q = CurrentQueue();
  std::optional<Clock::time_point> next;
  return Retrieve(*q, *msg, hwnd, min, max, (flags & PM_REMOVE) != 0, next) ? TRUE : FALSE;
}

void WaitMessageImpl() {
  auto q = CurrentQueue();
  MSG m;
  std::optional<Clock::time_point> next;
  // Returns at once when a message is ready, without removing it.
  if (Retrieve(*q, m, nullptr, 0, 0, false, next)) return;
  WaitWake(*q, next);
}

}  // namespace winarea
