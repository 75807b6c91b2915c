// The notification area: icons kept by the layer (listed and clicked through automation, and docked in the X
// system tray when one runs), balloons as small popup windows owned by the icon's window.
#include <algorithm>
#include <mutex>

#include "../window/internal.h"
#include "layer/display.h"
#include "win/shell.h"

using namespace winarea;

namespace {

// A balloon's timeout is clamped into this range, in milliseconds.
constexpr UINT kBalloonMinMs = 10000, kBalloonMaxMs = 30000;
constexpr int kBalloonWidth = 300, kBalloonHeight = 80;
constexpr UINT_PTR kBalloonTimer = 1;
const wchar_t kBalloonClass[] = L"TavrinTrayBalloon";

// An icon is identified by its (hwnd, id) pair. A callback of 0 means no message is posted for it.
struct Icon {
  HWND hwnd;
  UINT id;
  UINT callback;
  HICON icon;
  std::wstring tip;
  unsigned long dock;  // the X system tray's window of the icon, 0: none
};

// Keeps its own copy of the icon's owner, id and callback, taken when it is shown, so its
// notifications don't need the icon. Lookups find it by popup.
struct Balloon {
  HWND owner;
  UINT id;
  UINT callback;
  HWND popup;
  std::wstring title, text;
};

// Never destroyed: automation threads may still read it while the process exits.
struct Tray {
  // Guards both vectors. Every function that reads or changes them takes it.
  std::mutex m;
  std::vector<Icon> icons;
  std::vector<Balloon> balloons;
};
Tray& T() {
  static Tray* tray = new Tray;
  return *tray;
}

// Stops at the first NUL or after size characters, so an unterminated fixed array is never read
// past its end.
std::wstring Field(const WCHAR* text, size_t size) { return std::wstring(text, std::find(text, text + size, L'\0')); }

// The caller must hold the mutex. The pointer stays valid only until the vector changes.
Icon* FindIcon(HWND hwnd, UINT id) {
  for (auto& i : T().icons)
    if (i.hwnd == hwnd && i.id == id) return &i;
  return nullptr;
}

Balloon* BalloonOf(HWND popup) {
  for (auto& b : T().balloons)
    if (b.popup == popup) return &b;
  return nullptr;
}

// Tells the icon's window what became of its balloon.
void NotifyOwner(HWND popup, UINT event) {
  HWND owner;
  UINT id, callback;
  {
    std::lock_guard lock(T().m);
    Balloon* b = BalloonOf(popup);
    if (!b || !b->callback) return;
    // Copies the fields under the lock and posts after releasing it. A balloon without a callback
    // posts nothing.
    owner = b->owner, id = b->id, callback = b->callback;
  }
  PostMessageW(owner, callback, id, event);
}

void PaintBalloon(HWND hwnd) {
  std::wstring title, text;
  {
    std::lock_guard lock(T().m);
    // A balloon already removed paints with empty strings.
    if (Balloon* b = BalloonOf(hwnd)) title = b->title, text = b->text;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (cairo_t* cr = layer::DcCairo(dc)) {
    cairo_set_source_rgb(cr, 1, 1, 0.88);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_rectangle(cr, 0.5, 0.5, kBalloonWidth - 1, kBalloonHeight - 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, 10, 24);
    cairo_show_text(cr, layer::ToUtf8(title).c_str());
    cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    // Without a title, the text moves up to the first line (y 24).
    cairo_move_to(cr, 10, title.empty() ? 24 : 48);
    cairo_show_text(cr, layer::ToUtf8(text).c_str());
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BalloonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintBalloon(hwnd);
      return 0;
    case WM_TIMER:
      NotifyOwner(hwnd, NIN_BALLOONTIMEOUT);
      // Destroying the popup also ends its timer, so a balloon times out once.
      DestroyWindow(hwnd);
      return 0;
    case WM_LBUTTONUP:
      NotifyOwner(hwnd, NIN_BALLOONUSERCLICK);
      DestroyWindow(hwnd);
      return 0;
    // The last message a window gets, so the balloon entry is dropped on every path that destroys
    // the popup: timeout, click, replacement or icon deletion.
    case WM_NCDESTROY: {
      std::lock_guard lock(T().m);
      std::erase_if(T().balloons, [&](const Balloon& b) { return b.popup == hwnd; });
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Replaces the icon's balloon by a new one (an empty text only removes it).
void ShowBalloon(const Icon& icon, const NOTIFYICONDATAW& data) {
  HWND old = nullptr;
  {
    std::lock_guard lock(T().m);
    for (auto& b : T().balloons)
      if (b.owner == icon.hwnd && b.id == icon.id) old = b.popup;
  }
  // Destroyed after the lock is released, because WM_NCDESTROY takes the same non-recursive mutex.
  if (old) DestroyWindow(old);
  std::wstring text = Field(data.szInfo, 256);
  if (text.empty()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BalloonProc;
    wc.lpszClassName = kBalloonClass;
    RegisterClassExW(&wc);
  });
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Placed at the bottom-right of the work area with an 8-pixel margin and owned by the icon's
  // window. WS_EX_NOACTIVATE and SW_SHOWNA keep the focus where it was.
  HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kBalloonClass, L"", WS_POPUP,
                               work.right - kBalloonWidth - 8, work.bottom - kBalloonHeight - 8, kBalloonWidth,
                               kBalloonHeight, icon.hwnd, nullptr, nullptr, nullptr);
  if (!popup) return;
  {
    std::lock_guard lock(T().m);
    // The title is read up to 64 characters and the text up to 256.
    T().balloons.push_back(Balloon{icon.hwnd, icon.id, icon.callback, popup, Field(data.szInfoTitle, 64), text});
  }
  // For example, a uTimeout of 5000 becomes 10000, and 60000 becomes 30000.
  SetTimer(popup, kBalloonTimer, std::clamp(data.uTimeout, kBalloonMinMs, kBalloonMaxMs), nullptr);
  ShowWindow(popup, SW_SHOWNA);
  NotifyOwner(popup, NIN_BALLOONSHOW);
}

// Changes only the fields whose flags are set. NIF_INFO is handled by ShowBalloon instead.
void Apply(Icon& icon, const NOTIFYICONDATAW& data) {
  if (data.uFlags & NIF_MESSAGE) icon.callback = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
  if (data.uFlags & NIF_TIP) icon.tip = Field(data.szTip, 128);
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (!data || !IsWindow(data->hWnd)) {
    SetLastError(data ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A copy taken under the lock, so ShowBalloon can use it after the lock is released.
  Icon changed;
  {
    std::lock_guard lock(T().m);
    auto it = std::find_if(T().icons.begin(), T().icons.end(),
                           [&](const Icon& i) { return i.hwnd == data->hWnd && i.id == data->uID; });
    switch (message) {
      case NIM_ADD:
        // Adding an existing (hwnd, id) fails without setting an error.
        if (it != T().icons.end()) return FALSE;
        T().icons.push_back(Icon{data->hWnd, data->uID, 0, nullptr, L"", 0});
        it = T().icons.end() - 1;
        break;
      case NIM_MODIFY:
        if (it == T().icons.end()) return FALSE;
        break;
      case NIM_DELETE:
        if (it == T().icons.end()) return FALSE;
        // The dock window is removed before the entry that records it is erased.
        XTrayRemove(it->dock);
        T().icons.erase(it);
        it = T().icons.end();
        break;
      case NIM_SETVERSION:
      case NIM_SETFOCUS:
        // Succeeds for a known icon and does nothing else.
        return it != T().icons.end();
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (it != T().icons.end()) {
      Apply(*it, *data);
      changed = *it;
    }
  }
  if (message == NIM_ADD) {
    // Docked outside the lock. If the icon was deleted meanwhile, the new dock window is removed
    // again.
    unsigned long dock = XTrayDock();
    std::lock_guard lock(T().m);
    Icon* icon = FindIcon(data->hWnd, data->uID);
    if (icon) icon->dock = dock;
    else XTrayRemove(dock);
  }
  // Repaints the dock when the icon image changes, on add as well as modify.
  if (message != NIM_DELETE && (data->uFlags & NIF_ICON)) {
    std::lock_guard lock(T().m);
    if (Icon* icon = FindIcon(data->hWnd, data->uID)) XTrayPaint(icon->dock, icon->icon);
  }
  if (message == NIM_DELETE) {
    // Balloons are collected under the lock and destroyed after it, since each destruction locks
    // again in WM_NCDESTROY.
    std::vector<HWND> popups;
    {
      std::lock_guard lock(T().m);
      for (auto& b : T().balloons)
        if (b.owner == data->hWnd && b.id == data->uID) popups.push_back(b.popup);
    }
    for (HWND p : popups) DestroyWindow(p);
    return TRUE;
  }
  if (data->uFlags & NIF_INFO) ShowBalloon(changed, *data);
  return TRUE;
}

namespace winarea {

// Returns a copy, so callers read it without holding the lock.
std::vector<TrayIconInfo> TrayIcons() {
  std::lock_guard lock(T().m);
  std::vector<TrayIconInfo> r;
  for (auto& i : T().icons) r.push_back(TrayIconInfo{i.hwnd, i.id, i.callback, i.tip});
  return r;
}

std::vector<BalloonInfo> Balloons() {
  std::lock_guard lock(T().m);
  std::vector<BalloonInfo> r;
  for (auto& b : T().balloons) r.push_back(BalloonInfo{b.owner, b.id, b.title, b.text});
  return r;
}

// Returns false for an unknown icon, an icon without a callback, or a failed post. lParam carries
// the mouse message.
bool TrayClick(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    std::lock_guard lock(T().m);
    auto it = std::find_if(T().icons.begin(), T().icons.end(), [&](const Icon& i) { return i.hwnd == hwnd && i.id == id; });
    if (it == T().icons.end()) return false;
    callback = it->callback;
  }
  return callback && PostMessageW(hwnd, callback, id, LPARAM(mouseMessage));
}

void TrayWindowGone(HWND hwnd) {
  std::lock_guard lock(T().m);
  // Icons of a destroyed window are dropped together with their dock windows.
  std::erase_if(T().icons, [&](const Icon& i) {
    if (i.hwnd == hwnd) XTrayRemove(i.dock);
    return i.hwnd == hwnd;
  });
}

void TrayDockExpose(unsigned long win) {
  std::lock_guard lock(T().m);
  for (auto& i : T().icons)
    if (i.dock == win) XTrayPaint(win, i.icon);
}

void TrayDockClick(unsigned long win, UINT mouseMessage) {
  HWND hwnd = nullptr;
  UINT id = 0;
  {
    std::lock_guard lock(T().m);
    for (auto& i : T().icons)
      if (i.dock == win) hwnd = i.hwnd, id = i.id;
  }
  // Forwarded after the lock is released, because TrayClick takes it again. If several icons share
  // the dock window, the last one wins.
  if (hwnd) TrayClick(hwnd, id, mouseMessage);
}

}  // namespace winarea
