// Window classes, creation and destruction, the default window procedure.
#include <algorithm>
#include <cwctype>

#include "internal.h"

using namespace winarea;

namespace {

// Class names are compared without regard to case, so "Button" and "BUTTON" share one key.
std::wstring Lower(const std::wstring& s) {
  std::wstring r = s;
  for (auto& c : r) c = wchar_t(std::towlower(c));
  return r;
}

// A class name is text or an atom from RegisterClass.
std::wstring ClassKey(LPCWSTR name) {
  // An atom gets its own key space with a leading "#", e.g. atom 0xC001 becomes "#49153".
  if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(uintptr_t(name));
  return Lower(name);
}

ATOM Register(const Class& c, LPCWSTR name) {
  // A null name or an empty string is rejected; an atom passes.
  if (!name || (!IS_INTRESOURCE(name) && !*name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(S().m);
  auto key = ClassKey(name);
  if (S().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  S().classes[key] = c;
  // The returned atom is a running counter under the class lock, so the first registration returns
  // 0xC001.
  static ATOM next = 0xC000;
  return ++next;
}

void SendSize(HWND hwnd, WPARAM kind) {
  RECT r;
  GetClientRect(hwnd, &r);
  // lParam carries the client rectangle's right and bottom edges as width and height.
  SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(r.right, r.bottom));
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Class c;
  // A class registered by atom keeps an empty name, so GetClassNameW gives an empty string for its
  // windows.
  c.name = IS_INTRESOURCE(wc->lpszClassName) ? L"" : wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  // A negative extra-byte count is treated as none.
  c.wndExtra = wc->cbWndExtra > 0 ? wc->cbWndExtra : 0;
  c.instance = wc->hInstance;
  c.icon = wc->hIcon;
  c.cursor = wc->hCursor;
  return Register(c, wc->lpszClassName);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // cbClsExtra, the background brush and the menu name are passed along, but RegisterClassExW
  // keeps none of them.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                 wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  // A null name fails without setting the last error.
  if (!className) return FALSE;
  std::lock_guard lock(S().m);
  if (!S().classes.erase(ClassKey(className))) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, LPWNDCLASSEXW wc) {
  if (!className || !wc) return FALSE;
  std::lock_guard lock(S().m);
  auto it = S().classes.find(ClassKey(className));
  if (it == S().classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const Class& c = it->second;
  *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c.style, c.proc, 0, c.wndExtra, c.instance, c.icon, c.cursor,
                    nullptr, nullptr, className, nullptr};
  return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
  if (!name || maxCount <= 0) return 0;
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Truncates to leave room for the terminator, e.g. "Button" with maxCount 4 copies "But" and
  // returns 3.
  int n = std::min<int>(int(w->cls.name.size()), maxCount - 1);
  std::copy_n(w->cls.name.begin(), n, name);
  name[n] = 0;
  return n;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Taken before the lock, since creating the queue takes the same lock.
  auto self = CurrentQueue();
  auto w = std::make_shared<Window>();
  {
    std::lock_guard lock(S().m);
    auto it = className ? S().classes.find(ClassKey(className)) : S().classes.end();
    if (it == S().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A child needs a parent that already exists; other windows may name none.
    if ((style & WS_CHILD) && !Find(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    w->cls = it->second;
    w->proc = w->cls.proc;
    // Visibility is withheld until WM_CREATE has succeeded; ShowWindow at the end applies
    // WS_VISIBLE.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    // A top-level window given a valid parent keeps it, so DestroyTree later destroys it with that
    // window.
    w->parent = Find(parent) ? parent : nullptr;
    w->instance = instance;
    // For a child, the menu argument is its control id.
    w->id = (style & WS_CHILD) ? LONG_PTR(menu) : 0;
    w->extra.assign(size_t(w->cls.wndExtra), 0);
    w->queue = self;
    // CW_USEDEFAULT in x places the window at 100,100, and in width sizes it 640x480.
    if (x == CW_USEDEFAULT) x = y = 100;
    if (width == CW_USEDEFAULT) width = 640, height = 480;
    w->rect = RECT{x, y, Far(x, std::max(width, 0)), Far(y, std::max(height, 0))};
  }
  HWND hwnd;
  for (;;) {
    hwnd = AllocateHwnd();
    if (!hwnd) return nullptr;
    std::lock_guard lock(S().m);
    if (!Find(hwnd)) break;  // the counter of run/ started again (a new prefix, a cleaned run/)
  }
  w->hwnd = hwnd;
  {
    std::lock_guard lock(S().m);
    S().windows[hwnd] = w;
    // Only top-level windows get a surface and an X window of their own.
    if (!w->child()) ResizeSurface(w.get());
    XCreate(w.get());
  }
  RegisterOwner(hwnd);
  StartServer();

  // Filled after the defaults above, so the procedure sees the final position and size.
  CREATESTRUCTW cs{param, instance, menu, w->parent, height, width, y, x, LONG(style), windowName, className,
                   exStyle};
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 aborts creation and destroys the window.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, LPARAM(&cs)) || SendMessageW(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may have destroyed the window while handling WM_CREATE.
  if (!IsWindow(hwnd)) return nullptr;
  SendSize(hwnd, SIZE_RESTORED);
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

namespace {

// WM_DESTROY goes to the window before its children and owned windows, WM_NCDESTROY after them.
void DestroyTree(HWND hwnd) {
  // Dependents are collected under the lock but destroyed outside it, so window procedures can
  // call back into this code.
  std::vector<HWND> dependents;
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    // The flag stops a second DestroyWindow from a WM_DESTROY handler from running the teardown
    // twice.
    if (!w || w->destroying) return;
    w->destroying = true;
    for (auto& [h, other] : S().windows)
      if (other->parent == hwnd) dependents.push_back(h);
    if (S().capture == hwnd) S().capture = nullptr;
  }
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  for (HWND d : dependents) DestroyTree(d);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  std::shared_ptr<Window> gone;
  {
    std::lock_guard lock(S().m);
    gone = FindShared(hwnd);
    // A handler may already have removed the window while the messages were sent.
    if (!gone) return;
    ReleaseResources(gone.get());
    S().windows.erase(hwnd);
    AbandonSends(hwnd);
    auto& q = *gone->queue;
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    // Posted input entries stay in the queue; only ordinary posted messages for this window are
    // dropped.
    std::erase_if(q.posted, [&](const Posted& p) { return !p.input && p.msg.hwnd == hwnd; });
    for (HWND* h : {&S().foreground, &S().focus})
      if (*h == hwnd) *h = nullptr;
    TrayWindowGone(hwnd);
  }
  UnregisterOwner(hwnd);
  StopServerWhenIdle();
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  {
    auto self = CurrentQueue();  // before the lock: creating the queue takes it
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the thread that owns the window's queue may destroy it.
    if (w->queue != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Hidden before teardown, so the window vanishes before its children get WM_DESTROY.
  ShowWindow(hwnd, SW_HIDE);
  DestroyTree(hwnd);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      // The caption is stored without a WM_SETTEXT, as on the platform.
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName) DefWindowProcW(hwnd, WM_SETTEXT, 0, LPARAM(cs->lpszName));
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before matching.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Closing goes through WM_CLOSE so the window procedure can refuse it.
          return SendMessageW(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          return 0;
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Nonzero reports the background as erased.
      return 1;
    case WM_SETTEXT:
      if (lParam) {
        std::lock_guard lock(S().m);
        if (Window* w = Find(hwnd)) {
          w->text = reinterpret_cast<LPCWSTR>(lParam);
          XSetTitle(w);
        }
      }
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      // A zero-sized buffer has no room even for the terminator, so nothing is written.
      if (!buffer || wParam == 0) return 0;
      std::lock_guard lock(S().m);
      Window* w = Find(hwnd);
      if (!w) return 0;
      // At most wParam - 1 characters, e.g. text "Hello" with wParam 3 copies "He" and returns 2.
      size_t n = std::min(w->text.size(), size_t(wParam) - 1);
      std::copy_n(w->text.begin(), n, buffer);
      buffer[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(S().m);
      Window* w = Find(hwnd);
      // The length excludes the terminator.
      return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_SETICON: {
      std::lock_guard lock(S().m);
      Window* w = Find(hwnd);
      if (!w) return 0;
      // Any value other than ICON_BIG selects the small icon slot.
      HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      // The previous icon is returned, and null when none was set.
      return LRESULT(old);
    }
    case WM_GETICON: {
      std::lock_guard lock(S().m);
      Window* w = Find(hwnd);
      if (!w) return 0;
      return LRESULT(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
  }
  return 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null procedure yields 0 instead of a call.
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}
