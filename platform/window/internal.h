// Shared state of the window area: windows, per-thread queues, the X display and the remote peers.
// One process-wide mutex guards it all; window procedures are never called while it is held.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "layer/text.h"
#include "win/kernel.h"
#include "win/window.h"

namespace winarea {

using Clock = std::chrono::steady_clock;

struct Queue;

// A message sent from another thread (or process), or a task run on the owner thread like one.
struct SentCall {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<LRESULT()> task;  // set: run this instead of the window procedure
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<Queue> sender;  // woken when done
};

// A posted message, or an input task that turns into a message on the owner thread (hit tests need it).
struct Posted {
  MSG msg{};
  std::function<bool(MSG&)> input;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapseMs;
  TIMERPROC proc;
  Clock::time_point due;
};

struct Queue {
  DWORD threadId = 0;
  int wakeFd = -1;  // eventfd: written on every change a waiter may care about
  bool alive = true;
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  int inSend = 0;  // depth of messages from other threads being served
  MSG last{};
  ~Queue();
  void Wake();
};

struct Class {
  std::wstring name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
};

struct Window {
  HWND hwnd = nullptr;
  Class cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // top level: screen; child: parent's client coordinates
  std::wstring text;
  HWND parent = nullptr;  // WS_CHILD: parent; otherwise the owner
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<unsigned char> extra;
  std::shared_ptr<Queue> queue;
  bool enabled = true;
  bool iconic = false;
  bool zoomed = false;
  bool destroying = false;
  RECT update{};  // pending paint area, empty: none
  bool erase = false;
  cairo_surface_t* surface = nullptr;  // top level only
  HRGN region = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  unsigned long xwin = 0;
  bool trackLeave = false;  // TrackMouseEvent(TME_LEAVE) pending
  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool child() const { return (style & WS_CHILD) != 0; }
};

struct State {
  std::mutex m;
  std::map<std::wstring, Class> classes;  // key: lower-case name
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::map<DWORD, std::shared_ptr<Queue>> queues;
  HWND foreground = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  POINT cursor{};
  bool keys[256] = {};  // keys held down, by virtual key
};

// The process-wide state (never destroyed, so threads still running at exit can use it).
State& S();
// The calling thread's queue (created on first use).
std::shared_ptr<Queue> CurrentQueue();
// The window of this process, with S().m held by the caller; null when there is none.
Window* Find(HWND hwnd);
std::shared_ptr<Window> FindShared(HWND hwnd);

// Calls the window procedure on the calling thread (0 when the window is gone).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs fn on the owner thread of hwnd, waiting for it like a sent message (without a time-out, so fn may refer to
// the caller's locals); fn's result, or 0 when the window or its thread is gone first.
LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> fn);
// Queues fn for the owner thread of hwnd like a sent message, without waiting for it (dropped when the window
// or its thread is gone). Later sends to the thread run after it.
void QueueOnOwner(HWND hwnd, std::function<LRESULT()> fn);
// Queues an input task for the window's owner thread.
void PostInput(HWND hwnd, std::function<bool(MSG&)> input);
// Completes every pending send to hwnd with 0 (the window is gone). S().m held.
void AbandonSends(HWND hwnd);

// Top-level window of hwnd (itself when it is not a child). S().m held.
Window* TopLevel(Window* w);
// Screen position of the client origin. S().m held.
POINT ClientOrigin(Window* w);
void ResizeSurface(Window* w);  // S().m held
void UnionUpdate(Window* w, const RECT& r);  // S().m held
void FreeWindowRegion(HRGN region);  // a region a window took over
void ReleaseResources(Window* w);    // surface, region and X window of a window that is gone; S().m held

// origin + size, kept in the coordinate range (sizes from skins or callers may be anything).
inline LONG Far(LONG origin, int size) {
  return LONG(std::clamp<int64_t>(int64_t(origin) + size, INT32_MIN, INT32_MAX));
}

// The desktop is no window of the layer; its handle is above every number the counter gives.
constexpr uintptr_t kDesktopHwnd = 0x7FFFFFFE;

// HWND numbers and the run/ registry of window owners.
HWND AllocateHwnd();
void RegisterOwner(HWND hwnd);
void UnregisterOwner(HWND hwnd);
// The pid owning a window of another process of the prefix, 0 when none or the process is gone.
DWORD RemoteOwner(HWND hwnd);
void StartServer();
// Stops serving the run/ sockets of this process and removes them: when its last window is gone (the server
// starts again with the next one) or when the process ends.
void StopServerWhenIdle();
void EndServing();
// One request to the socket of process pid: tab-separated fields; the reply's lines after the status line.
// False when the peer is gone, the time-out passed (timedOut set) or it answered an error (reply = reason).
bool RemoteCall(DWORD pid, const std::vector<std::string>& request, std::string& reply, int timeoutMs = -1,
                bool* timedOut = nullptr);

// Queue operations (queue.cpp) behind the public calls.
BOOL GetMessageImpl(LPMSG msg, HWND hwnd, UINT min, UINT max);
BOOL PeekMessageImpl(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT flags);
void WaitMessageImpl();
bool SendLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::optional<Clock::time_point> deadline,
               LRESULT& result, bool& timedOut);
// Serves the calls sent to the calling thread (while it waits for something else).
void ServeIncoming();
bool PostTo(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // S().m held
// Posts WM_QUIT to every thread that owns a top-level window (the display is gone).
void QuitWindowThreads();

// The X display (all no-ops off screen).
void XCreate(Window* w);    // S().m held
void XDestroy(Window* w);   // S().m held
void XShow(Window* w);      // S().m held
void XConfigure(Window* w);  // S().m held
void XSetTitle(Window* w);  // S().m held
void XPresent(Window* w, const RECT& r);  // S().m held
void XRaise(Window* w);     // S().m held
bool XScreenSize(int& width, int& height);
// Tray icons on the X system tray (_NET_SYSTEM_TRAY_S<n>): a dock window, or 0 when there is no tray.
unsigned long XTrayDock();
void XTrayRemove(unsigned long win);
void XTrayPaint(unsigned long win, HICON icon);
// Called by the display's thread for a dock window (no lock held).
void TrayDockExpose(unsigned long win);
void TrayDockClick(unsigned long win, UINT mouseMessage);
bool XPointer(POINT& p);

// The tray, for automation.
struct TrayIconInfo {
  HWND hwnd;
  UINT id;
  UINT callback;
  std::wstring tip;
};
struct BalloonInfo {
  HWND owner;
  UINT id;
  std::wstring title;
  std::wstring text;
};
std::vector<TrayIconInfo> TrayIcons();
std::vector<BalloonInfo> Balloons();
// Delivers the icon's callback message with the mouse message; false when there is no such icon.
bool TrayClick(HWND hwnd, UINT id, UINT mouseMessage);
// Drops the icons of a destroyed window.
void TrayWindowGone(HWND hwnd);

}  // namespace winarea
