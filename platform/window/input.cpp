// Input state, the screen and its metrics.
#include "internal.h"

using namespace winarea;

namespace {

// Used whenever XScreenSize fails, such as when there is no display.
constexpr int kDefaultScreenWidth = 1920, kDefaultScreenHeight = 1080;
// The one monitor every query reports.
const HMONITOR kPrimaryMonitor = reinterpret_cast<HMONITOR>(uintptr_t(1));

void ScreenSize(int& width, int& height) {
  if (!XScreenSize(width, height)) {
    width = kDefaultScreenWidth;
    height = kDefaultScreenHeight;
  }
}

}  // namespace

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  POINT p;
  std::lock_guard lock(S().m);
  // Refreshes the stored position from the X pointer when it can be read; otherwise returns the
  // last stored one.
  if (XPointer(p)) S().cursor = p;
  *point = S().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard lock(S().m);
  // Only the stored position changes; the next GetCursorPos that reads the X pointer overwrites
  // it.
  S().cursor = POINT{x, y};
  return TRUE;
}

// The kit's cursors are kept as set; the display shows its default pointer.
HCURSOR SetCursor(HCURSOR cursor) {
  // The last cursor set is kept under S().m so the previous one can be returned.
  static HCURSOR current = nullptr;
  std::lock_guard lock(S().m);
  HCURSOR old = current;
  current = cursor;
  return old;
}

HWND SetCapture(HWND hwnd) {
  std::lock_guard lock(S().m);
  HWND old = S().capture;
  // A handle Find does not know leaves the capture unchanged; the old capture is returned either
  // way.
  if (Find(hwnd)) S().capture = hwnd;
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lock(S().m);
    old = S().capture;
    S().capture = nullptr;
  }
  // Sent after the lock is released, since window procedures must not run while S().m is held.
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lock(S().m);
  return S().capture;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lock(S().m);
    if (hwnd && !Find(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = S().focus;
    S().focus = hwnd;
  }
  // Setting the current focus again sends nothing; otherwise the old window gets WM_KILLFOCUS with
  // the new one, then the new gets WM_SETFOCUS with the old, both outside the lock.
  if (old == hwnd) return old;
  if (old) SendMessageW(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
  if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, WPARAM(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(S().m);
  return S().focus;
}

SHORT GetKeyState(int virtKey) {
  std::lock_guard lock(S().m);
  // Held keys report only the 0x8000 bit, never the toggle bit; keys outside 0 to 255 read as up.
  return virtKey >= 0 && virtKey < 256 && S().keys[virtKey] ? SHORT(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtKey) { return GetKeyState(virtKey); }

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(S().m);
  Window* w = Find(track->hwndTrack);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // TME_CANCEL turns leave tracking off; only TME_LEAVE is honoured, and other flags are ignored.
  w->trackLeave = (track->dwFlags & TME_LEAVE) && !(track->dwFlags & TME_CANCEL);
  return TRUE;
}

// No sound device is used; the beep is accepted.
BOOL MessageBeep(UINT) { return TRUE; }

// Screen sizes are read from the display on every call; the other metrics are fixed, and unlisted
// ones return 0.
int GetSystemMetrics(int index) {
  int width, height;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      ScreenSize(width, height);
      return width;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
      ScreenSize(width, height);
      return height;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYCAPTION:
      return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
  }
  return 0;
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) {
  // Only the work area is answered, and it is the whole screen with no reserved edges.
  if (action != SPI_GETWORKAREA || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int width, height;
  ScreenSize(width, height);
  *static_cast<RECT*>(data) = RECT{0, 0, width, height};
  return TRUE;
}

HMONITOR MonitorFromWindow(HWND, DWORD) { return kPrimaryMonitor; }

HMONITOR MonitorFromPoint(POINT, DWORD) { return kPrimaryMonitor; }

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (monitor != kPrimaryMonitor || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  int width, height;
  ScreenSize(width, height);
  // The work area equals the full monitor.
  info->rcMonitor = info->rcWork = RECT{0, 0, width, height};
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}
