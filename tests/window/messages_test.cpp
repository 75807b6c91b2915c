// Message semantics: sends across threads, posts, timers, WM_QUIT, creation and destruction.
#include <climits>
#include <future>
#include <thread>

#include "window_fixture.h"

using namespace windowtest;

namespace {

constexpr UINT kAsk = WM_USER + 1;

class Messages : public WindowTest {};

// Waits until a message sent by another thread is queued for this one.
bool SendPending() {
  // Polls about 5000 times with 2 ms sleeps, at least ten seconds. The high word of GetQueueStatus
  // reports kinds of input currently pending.
  for (int i = 0; i < 5000; ++i) {
    if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) return true;
    Sleep(2);
  }
  return false;
}

TEST_F(Messages, CrossThreadSendIsServedByLoopsNotByPlainWaits) {
  // The loops that must serve the send: a PeekMessage loop and a GetMessage loop.
  const std::vector<std::function<void(HWND)>> loops = {
      [](HWND) {
        MSG m;
        while (!TheScript().Saw(kAsk)) PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      },
      [](HWND hwnd) {
        // The post gives GetMessage something to return. The sent message is served inside it but
        // does not end the call, so without the post it would block forever.
        PostMessageW(hwnd, WM_USER + 9, 0, 0);  // GetMessage returns after serving the send
        MSG m;
        GetMessageW(&m, nullptr, 0, 0);
      },
  };
  for (size_t i = 0; i < loops.size(); ++i) {
    SCOPED_TRACE(i);
    HWND hwnd = Make();
    Program([](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
      // Only a cross-thread send sees InSendMessage true, so a result of 42 (14 * 3) shows the
      // send came from the other thread.
      if (msg == kAsk) return InSendMessage() ? LRESULT(w * 3) : 0;
      return std::nullopt;
    });
    LRESULT result = 0;
    std::thread sender([&] { result = SendMessageW(hwnd, kAsk, 14, 0); });
    ASSERT_TRUE(SendPending());
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event is never signalled, so the full 150 ms passes in a wait that must not dispatch the
    // pending send.
    EXPECT_EQ(WaitForSingleObject(never, 150), DWORD(WAIT_TIMEOUT));
    EXPECT_FALSE(TheScript().Saw(kAsk)) << "a plain wait served a sent message";
    loops[i](hwnd);
    sender.join();
    EXPECT_TRUE(TheScript().Saw(kAsk));
    EXPECT_EQ(result, 42);
    CloseHandle(never);
    DestroyWindow(hwnd);
    TearDown();
  }
}

TEST_F(Messages, ThreadsSendingToEachOtherDoNotDeadlock) {
  HWND mine = Make();
  // The other thread's window answers by asking this thread's window first, while this thread waits in SendMessage.
  HWND theirs = nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    theirs = Make();
    SetEvent(ready);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(theirs);
  });
  // The window must exist before it is sent to; the event orders the two threads.
  ASSERT_EQ(WaitForSingleObject(ready, 10000), DWORD(WAIT_OBJECT_0));
  Program([&](HWND hwnd, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (msg != kAsk) return std::nullopt;
    // The main thread sends 4; their window asks mine with 40 while the main thread is blocked in
    // SendMessage. Mine answers 41, which comes back as their result.
    return hwnd == theirs ? SendMessageW(mine, kAsk, w * 10, 0) : LRESULT(w + 1);
  });
  EXPECT_EQ(SendMessageW(theirs, kAsk, 4, 0), 41);
  // WM_QUIT makes the other thread's GetMessage return 0, ending its loop so join returns.
  PostThreadMessageW(GetWindowThreadProcessId(theirs, nullptr), WM_QUIT, 0, 0);
  other.join();
  CloseHandle(ready);
}

// The first call of a thread creates its queue; calls that need the queue under the lock must not deadlock on it.
TEST_F(Messages, FirstCallsOfAFreshThreadDoNotDeadlock) {
  HWND hwnd = Make();
  for (int call = 0; call < 2; ++call) {
    std::promise<BOOL> answer;
    auto done = answer.get_future();
    // A detached thread with a future turns a deadlock into a ten-second test failure instead of a
    // hung join.
    std::thread([&answer, hwnd, call] {
      // Call 0 posts to the fresh thread's own queue and succeeds. Call 1 tries to destroy a
      // window owned by another thread and fails.
      answer.set_value(call == 0 ? PostMessageW(nullptr, kAsk, 0, 0) : DestroyWindow(hwnd));
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "call " << call;
    EXPECT_EQ(done.get(), call == 0 ? TRUE : FALSE) << "call " << call;
  }
  EXPECT_TRUE(IsWindow(hwnd)) << "another thread cannot destroy it";
}

TEST_F(Messages, HugeSizesStayInTheCoordinateRange) {
  HWND hwnd = CreateWindowExW(0, kClass, L"big", WS_POPUP, 100, 100, INT_MAX, INT_MAX, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_TRUE(hwnd);
  made_.push_back(hwnd);
  RECT r;
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  // 100 + INT_MAX would overflow, so the right edge stays at INT_MAX.
  EXPECT_EQ(r.right, INT_MAX);
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, -50, -50, INT_MAX, INT_MAX, SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  // -50 + INT_MAX fits exactly, giving INT_MAX - 50.
  EXPECT_EQ(r.right, INT_MAX - 50);
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 200, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE));
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  EXPECT_EQ(r.left, 200);
  // Moving to 200 keeps the INT_MAX width, so the right edge is held at INT_MAX again.
  EXPECT_EQ(r.right, INT_MAX);
}

TEST_F(Messages, SendToOwnThreadCallsTheProcedureDirectly) {
  HWND hwnd = Make();
  Program([](HWND, UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    // The same-thread send must be a direct call: InSendMessage false gives 41 + 1 = 42.
    if (msg == kAsk) return InSendMessage() ? 0 : l + 1;
    return std::nullopt;
  });
  EXPECT_EQ(SendMessageW(hwnd, kAsk, 0, 41), 42) << "a send of the own thread is a plain call";
  // An arbitrary handle not belonging to any window made here.
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(uintptr_t(0x7FFFFF00)), kAsk, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Messages, PostedMessagesArriveInOrderThenQuitWithItsCode) {
  HWND hwnd = Make();
  for (UINT i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 10 + i, i, 0));
  // WM_QUIT is only returned once the queue is empty, so the message posted after it still arrives
  // first.
  PostQuitMessage(7);
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 20, 0, 0));
  std::vector<UINT> got;
  MSG m;
  BOOL r;
  while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) {
    got.push_back(m.message);
    DispatchMessageW(&m);
  }
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, WPARAM(7));
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 10, WM_USER + 11, WM_USER + 12, WM_USER + 13, WM_USER + 14,
                                    WM_USER + 20}));
  // After WM_QUIT has been taken, nothing is left to peek.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
}

TEST_F(Messages, PeekNoRemoveLeavesTheMessageAndFiltersApply) {
  HWND hwnd = Make();
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  PostMessageW(hwnd, WM_USER + 2, 0, 0);
  MSG m;
  // PM_NOREMOVE leaves the first message in place.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 1));
  // A message range picks the second message ahead of the first.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 2));
  // A window filter still finds the first message, untouched by the earlier peek.
  ASSERT_TRUE(PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 1));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, TimersFireUntilKilled) {
  HWND hwnd = Make();
  ASSERT_EQ(SetTimer(hwnd, 400, 20, nullptr), UINT_PTR(400));
  int ticks = 0;
  Program([&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TIMER && w == 400) ticks++;
    return std::nullopt;
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  ASSERT_TRUE(KillTimer(hwnd, 400));
  // Once the timer is killed, a second kill of the same id fails.
  EXPECT_FALSE(KillTimer(hwnd, 400));
  int after = ticks;
  // Pumps until the timeout, since the condition is never true, then checks that no tick arrived
  // after the kill.
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(ticks, after);
}

std::atomic<int> g_procTicks{0};
void CALLBACK CountTick(HWND, UINT msg, UINT_PTR, DWORD) {
  if (msg == WM_TIMER) g_procTicks++;
}

TEST_F(Messages, TimerProcIsCalledByDispatch) {
  HWND hwnd = Make();
  // With a TIMERPROC, dispatch calls CountTick rather than the window procedure.
  SetTimer(hwnd, 5, 10, CountTick);
  ASSERT_TRUE(PumpUntil([] { return g_procTicks >= 2; }));
  EXPECT_FALSE(TheScript().Saw(WM_TIMER)) << "a timer with a TIMERPROC does not reach the window procedure";
  KillTimer(hwnd, 5);
}

TEST_F(Messages, WindowDestroyedWhileSendIsPendingReturnsZero) {
  HWND hwnd = Make();
  Program([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == kAsk) return 99;
    return std::nullopt;
  });
  LRESULT result = -1;
  std::thread sender([&] { result = SendMessageW(hwnd, kAsk, 0, 0); });
  ASSERT_TRUE(SendPending());
  // Destroying the window drops the pending send, so the sender gets 0 rather than the 99 the
  // procedure would answer.
  ASSERT_TRUE(DestroyWindow(hwnd));
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(TheScript().Saw(kAsk)) << "the pending call was served instead of dropped";
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Messages, SendMessageTimeoutGivesUpWithErrorTimeout) {
  HWND hwnd = Make();
  DWORD_PTR out = 123;
  LRESULT r = 1;
  DWORD error = 0;
  std::thread sender([&] {
    r = SendMessageTimeoutW(hwnd, kAsk, 0, 0, SMTO_ABORTIFHUNG, 100, &out);
    error = GetLastError();
  });
  // The main thread never looks at its queue, so the 100 ms timeout expires, r is 0 and out keeps
  // 123.
  sender.join();  // this thread never looks at its queue meanwhile
  EXPECT_EQ(r, 0);
  EXPECT_EQ(error, DWORD(ERROR_TIMEOUT));
  EXPECT_EQ(out, DWORD_PTR(123));
  // Served in time, the result comes back.
  Program([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == kAsk) return 5;
    return std::nullopt;
  });
  std::atomic<bool> finished{false};
  std::thread again([&] {
    r = SendMessageTimeoutW(hwnd, kAsk, 0, 0, SMTO_NORMAL, 5000, &out);
    finished = true;
  });
  // Pumping serves the send within the limit, so r is nonzero and out receives the procedure's 5.
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
  again.join();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out, DWORD_PTR(5));
}

TEST_F(Messages, CreationPassesParamAndDestructionOrdersChildren) {
  int marker = 0;
  void* seenParam = nullptr;
  Program([&](HWND, UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (msg == WM_CREATE) seenParam = reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams;
    return std::nullopt;
  });
  // The marker's address is the creation parameter that WM_CREATE must hand back.
  HWND parent = Make(WS_POPUP, 40, 30, nullptr, &marker);
  ASSERT_TRUE(parent);
  EXPECT_EQ(seenParam, &marker);
  auto created = TheScript().Messages(parent);
  ASSERT_GE(created.size(), 2u);
  EXPECT_EQ(created[0], UINT(WM_NCCREATE));
  EXPECT_EQ(created[1], UINT(WM_CREATE));
  HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, parent);
  ASSERT_TRUE(child);
  EXPECT_EQ(GetParent(child), parent);
  TheScript().seen.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (auto& s : TheScript().seen)
    if (s.second == WM_DESTROY || s.second == WM_NCDESTROY) order.push_back(s);
  // The parent gets WM_DESTROY before its child, and WM_NCDESTROY after it.
  std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(Messages, CreateFailsWhenCreateAnswersMinusOne) {
  Program([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Answering -1 to WM_CREATE fails creation, yet the window still receives WM_NCDESTROY.
    if (msg == WM_CREATE) return -1;
    return std::nullopt;
  });
  EXPECT_EQ(Make(), nullptr);
  EXPECT_TRUE(TheScript().Saw(WM_NCDESTROY));
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Messages, DefaultProcedureClosesMinimizesAndRestores) {
  HWND hwnd = Make(WS_POPUP | WS_VISIBLE);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(hwnd));
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, 0), HTCLIENT);
  // ShowWindow returns whether the window was visible before, which is true here.
  EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE)) << "returns whether it was visible";
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(TheScript().Saw(WM_SHOWWINDOW));
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(TheScript().Saw(WM_CLOSE));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Messages, WindowLongsTextAndGeometry) {
  HWND hwnd = Make(WS_POPUP | WS_CAPTION);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 77);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 77);
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, LONG(WS_CAPTION));
  SetWindowLongW(hwnd, GWL_STYLE, style & ~WS_CAPTION);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), LONG_PTR(TestProc));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 1000), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));

  ASSERT_TRUE(SetWindowTextW(hwnd, L"在线升级"));
  wchar_t text[5];
  wmemset(text, L'#', 5);
  // A three-character buffer holds two characters plus the terminator, so 2 is returned and
  // text[3] keeps its '#'.
  EXPECT_EQ(GetWindowTextW(hwnd, text, 3), 2);
  EXPECT_EQ(std::wstring(text), L"在线");
  EXPECT_EQ(text[3], L'#') << "nothing written past the buffer";
  EXPECT_EQ(FindWindowW(kClass, L"在线升级"), hwnd);

  ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 100, 200, 0, 0, SWP_NOSIZE));
  RECT r, c;
  GetWindowRect(hwnd, &r);
  GetClientRect(hwnd, &c);
  // Make's default 40 by 30 size moved to 100,200 gives right 140 and bottom 230.
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{100, 200, 140, 230}));
  EXPECT_EQ((std::vector<LONG>{c.left, c.top, c.right, c.bottom}), (std::vector<LONG>{0, 0, 40, 30}));
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  POINT p{110, 215};
  // 110,215 minus the client origin at 100,200 gives 10,15.
  ScreenToClient(hwnd, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 15);
  ClientToScreen(hwnd, &p);
  EXPECT_EQ(p.x, 110);
  TheScript().seen.clear();
  MoveWindow(hwnd, 0, 0, 80, 60, TRUE);
  EXPECT_TRUE(TheScript().Saw(WM_SIZE));
  EXPECT_TRUE(TheScript().Saw(WM_MOVE));
  EnableWindow(hwnd, FALSE);
  EXPECT_FALSE(IsWindowEnabled(hwnd));
}

}  // namespace
