// Window state: visibility, position, styles, text, relations. Windows of other processes of the prefix answer
// IsWindow, IsWindowVisible, ShowWindow and SetForegroundWindow through their process's socket.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "internal.h"

using namespace winarea;

namespace {

// Decimal text of a value, the form each number takes in a remote request.
std::string Num(uint64_t v) { return std::to_string(v); }

// Asks the owner process of a foreign window; false when there is none or it is gone.
bool AskRemote(HWND hwnd, std::vector<std::string> request, std::string& reply) {
  DWORD pid = RemoteOwner(hwnd);
  if (!pid) return false;
  // The handle goes right after the command word, so {"show", cmd} is sent as show, hwnd, cmd,
  // with a 5000 ms wait.
  request.insert(request.begin() + 1, Num(uintptr_t(hwnd)));
  return RemoteCall(pid, request, reply, 5000);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  // Characters are lowered one by one with towlower, and strings of different length never match.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

void SendSize(HWND hwnd, WPARAM kind) {
  RECT r;
  // WM_SIZE carries the client width and height, read just before sending.
  GetClientRect(hwnd, &r);
  SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(r.right, r.bottom));
}

BOOL ShowLocal(HWND hwnd, int cmd) {
  // Every command except SW_HIDE makes the window visible.
  bool wasVisible, wasIconic, wasZoomed, becomesVisible = cmd != SW_HIDE;
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasVisible = w->visible();
    wasIconic = w->iconic;
    wasZoomed = w->zoomed;
  }
  // WM_SHOWWINDOW goes out only when visibility actually changes, and while no lock is held.
  if (wasVisible != becomesVisible) SendMessageW(hwnd, WM_SHOWWINDOW, becomesVisible, 0);
  WPARAM sizeKind = WPARAM(-1);
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    // The window is looked up again after the message. If it is gone by then, the call returns
    // FALSE.
    if (!w) return FALSE;
    if (becomesVisible) w->style |= WS_VISIBLE; else w->style &= ~WS_VISIBLE;
    // Commands not listed change only visibility. Example: SW_RESTORE on a maximized window
    // records SIZE_RESTORED, while on a normal window it records nothing.
    switch (cmd) {
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        w->iconic = true;
        if (!wasIconic) sizeKind = SIZE_MINIMIZED;
        break;
      case SW_SHOWMAXIMIZED:
        w->iconic = false;
        w->zoomed = true;
        if (!wasZoomed) sizeKind = SIZE_MAXIMIZED;
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        w->iconic = false;
        w->zoomed = false;
        if (wasIconic || wasZoomed) sizeKind = SIZE_RESTORED;
        break;
    }
    // Becoming visible invalidates the whole client area.
    if (becomesVisible && !wasVisible) UnionUpdate(w, RECT{0, 0, w->rect.right - w->rect.left,
                                                           w->rect.bottom - w->rect.top});
    // A top-level window becomes foreground unless the command is one of the no-activate ones.
    if (becomesVisible && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE && !w->child())
      S().foreground = hwnd;
    // Hiding the foreground window leaves no foreground window at all.
    if (!becomesVisible && S().foreground == hwnd) S().foreground = nullptr;
    XShow(w);
  }
  // WM_SIZE is sent after the lock is released, at most once per call.
  if (sizeKind != WPARAM(-1)) SendSize(hwnd, sizeKind);
  // Returns the visibility before the call, not whether it succeeded.
  return wasVisible ? TRUE : FALSE;
}

}  // namespace

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  {
    std::lock_guard lock(S().m);
    // Local windows are checked first. For foreign ones, only a reply of "1" counts.
    if (Find(hwnd)) return TRUE;
  }
  std::string reply;
  return AskRemote(hwnd, {"iswindow"}, reply) && reply == "1";
}

BOOL IsWindowVisible(HWND hwnd) {
  {
    std::lock_guard lock(S().m);
    if (Window* w = Find(hwnd)) {
      // Visible only when the window and each ancestor found carry WS_VISIBLE. An unresolvable
      // parent ends the walk as visible.
      for (; w; w = w->child() ? Find(w->parent) : nullptr)
        if (!w->visible()) return FALSE;
      return TRUE;
    }
  }
  std::string reply;
  return AskRemote(hwnd, {"visible"}, reply) && reply == "1";
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  return w && w->iconic;
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  return w && w->zoomed;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lock(S().m);
  // Only parent links of child windows are followed. An owned top-level window does not count as
  // the child of its owner.
  for (Window* w = Find(hwnd); w && w->child(); w = Find(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool local;
  {
    std::lock_guard lock(S().m);
    local = Find(hwnd) != nullptr;
  }
  // A local window runs ShowLocal through RunOnOwner, with the handle and command captured by
  // value.
  if (local) return BOOL(RunOnOwner(hwnd, [=] { return LRESULT(ShowLocal(hwnd, cmd)); }));
  std::string reply;
  // For a foreign window, the command is sent as unsigned decimal, and only a reply of "1" gives
  // TRUE.
  if (AskRemote(hwnd, {"show", Num(uint32_t(cmd))}, reply)) return reply == "1";
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasDisabled = !w->enabled;
    // The enabled flag and the WS_DISABLED style are kept in step.
    w->enabled = enable != FALSE;
    if (enable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
  }
  // Equality means a change: enabling a disabled window or disabling an enabled one sends
  // WM_ENABLE. The call returns the previous disabled state.
  if (wasDisabled == bool(enable)) SendMessageW(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  return w && w->enabled;
}

BOOL SetForegroundWindow(HWND hwnd) {
  {
    std::lock_guard lock(S().m);
    if (Window* w = Find(hwnd)) {
      while (w->child() && Find(w->parent)) w = Find(w->parent);
      S().foreground = w->hwnd;
      XRaise(w);
      return TRUE;
    }
  }
  std::string reply;
  return AskRemote(hwnd, {"foreground"}, reply) && reply == "1";
}

HWND GetForegroundWindow() {
  std::lock_guard lock(S().m);
  return S().foreground;
}

HWND GetActiveWindow() {
  auto q = CurrentQueue();
  std::lock_guard lock(S().m);
  Window* w = Find(S().foreground);
  // The active window is the foreground window only if it belongs to the calling thread's queue.
  // Otherwise the result is null.
  return w && w->queue == q ? w->hwnd : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
  // The old value is read before SetForegroundWindow changes it.
  HWND old = GetActiveWindow();
  SetForegroundWindow(hwnd);
  return old;
}

// Input queues are never joined. The call always reports success.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false;
  RECT r;
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    r = w->rect;
    // A move keeps the old width and height, which Far applies to the new corner.
    if (!(flags & SWP_NOMOVE) && (x != r.left || y != r.top)) {
      r = RECT{x, y, Far(x, r.right - r.left), Far(y, r.bottom - r.top)};
      moved = true;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Negative sizes become 0. The size counts as changed only if it differs from the current
      // one.
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      if (cx != r.right - r.left || cy != r.bottom - r.top) {
        r.right = Far(r.left, cx);
        r.bottom = Far(r.top, cy);
        sized = true;
      }
    }
    if (!(flags & SWP_NOZORDER)) {
      // Only HWND_TOPMOST and HWND_NOTOPMOST change the topmost style. Only HWND_TOP and
      // HWND_TOPMOST raise the window, and other insertAfter values leave stacking alone.
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) XRaise(w);
    }
    w->rect = r;
    if (sized) {
      // Only a top-level window owns a surface to resize. Any size change invalidates the whole
      // new client area.
      if (!w->child()) ResizeSurface(w);
      UnionUpdate(w, RECT{0, 0, r.right - r.left, r.bottom - r.top});
    }
    if (moved || sized) XConfigure(w);
  }
  // Notifications go out after the lock: WM_MOVE with the new position, then WM_SIZE as
  // SIZE_RESTORED.
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  if (sized) SendSize(hwnd, SIZE_RESTORED);
  // Both show flags go through ShowWindow without activation. If both are set, the window ends
  // hidden.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Z-order is never touched by a move.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  POINT o = ClientOrigin(w);
  *rect = RECT{o.x, o.y, Far(o.x, w->rect.right - w->rect.left), Far(o.y, w->rect.bottom - w->rect.top)};
  return TRUE;
}

// The client area is the whole window: the kit draws its own frame and caption.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Subtracts the summed origin. Example: with the window at (100, 50), screen (120, 60) becomes
  // (20, 10).
  POINT o = ClientOrigin(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Adds the summed origin, the inverse of ScreenToClient.
  POINT o = ClientOrigin(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  std::lock_guard lock(S().m);
  POINT a{}, b{};
  // A handle that is not found, including null for the screen, counts as origin (0, 0).
  if (Window* w = Find(from)) a = ClientOrigin(w);
  if (Window* w = Find(to)) b = ClientOrigin(w);
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  // Returns the x shift in the low word and the y shift in the high word, each cut to 16 bits.
  return MAKELONG(a.x - b.x, a.y - b.y);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return LONG_PTR(w->proc);
    case GWLP_HINSTANCE: return LONG_PTR(w->instance);
    case GWLP_HWNDPARENT: return LONG_PTR(w->parent);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
    case GWLP_USERDATA: return w->userData;
  }
  // Other indices are byte offsets into the extra bytes. Example: with 16 extra bytes, offsets 0
  // to 8 work and 9 fails with ERROR_INVALID_INDEX.
  if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    // memcpy allows offsets that are not aligned.
    memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  // Stores the field's previous value, cast to LONG_PTR, in old before assigning the new one.
  auto swap = [&](auto& field, auto v) {
    old = LONG_PTR(field);
    field = v;
  };
  switch (index) {
    case GWLP_WNDPROC: swap(w->proc, reinterpret_cast<WNDPROC>(value)); return old;
    case GWLP_HINSTANCE: swap(w->instance, reinterpret_cast<HINSTANCE>(value)); return old;
    case GWLP_ID: swap(w->id, value); return old;
    case GWLP_USERDATA: swap(w->userData, value); return old;
    case GWL_STYLE:
      old = LONG_PTR(LONG(w->style));
      // Visibility changes only through ShowWindow.
      w->style = (DWORD(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      return old;
    case GWL_EXSTYLE: old = LONG_PTR(LONG(w->exStyle)); w->exStyle = DWORD(value); return old;
    case GWLP_HWNDPARENT:
      old = LONG_PTR(w->parent);
      // Only a top-level window takes a new owner this way. A child keeps its parent, but the old
      // value is still returned.
      if (!w->child()) w->parent = reinterpret_cast<HWND>(value);
      return old;
  }
  if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    memcpy(&old, w->extra.data() + index, sizeof old);
    // Writes value at the byte offset and returns what was there before.
    memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Same indices as the pointer-sized call, with the result cut to 32 bits.
LONG GetWindowLongW(HWND hwnd, int index) { return LONG(GetWindowLongPtrW(hwnd, index)); }

LONG SetWindowLongW(HWND hwnd, int index, LONG value) { return LONG(SetWindowLongPtrW(hwnd, index, value)); }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The procedure decides what is stored. A null text is sent as an empty string.
  return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : L"")));
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  // The buffer is ended at its first character first, so it reads as empty if the procedure writes
  // nothing.
  text[0] = 0;
  return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(maxCount), LPARAM(text)));
}

int GetWindowTextLengthW(HWND hwnd) { return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::lock_guard lock(S().m);
  for (auto& [hwnd, w] : S().windows) {
    if (w->child() || w->destroying) continue;
    // A class given as an atom (IS_INTRESOURCE) is not compared and so matches any class.
    if (className && !IS_INTRESOURCE(className) && !EqualNoCase(w->cls.name, className)) continue;
    if (windowName && w->text != windowName) continue;
    // Children and windows being destroyed are skipped. The first match in S().windows order wins.
    return hwnd;
  }
  return nullptr;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  return w ? w->parent : nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w || (newParent && !Find(newParent))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old = w->parent;
  w->parent = newParent;
  // The WS_CHILD style follows whether there is a new parent.
  if (newParent) w->style |= WS_CHILD; else w->style &= ~WS_CHILD;
  // A window that becomes top-level without a surface gets one now.
  if (!w->child() && !w->surface) ResizeSurface(w);
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // GW_OWNER gives the parent field only for a top-level window.
  if (cmd == GW_OWNER) return w->child() ? nullptr : w->parent;
  if (cmd == GW_CHILD) {
    for (auto& [h, other] : S().windows)
      if (other->child() && other->parent == hwnd) return h;
    return nullptr;
  }
  // Siblings in creation order (HWND order).
  std::vector<HWND> siblings;
  for (auto& [h, other] : S().windows)
    if (other->child() == w->child() && (!w->child() || other->parent == w->parent)) siblings.push_back(h);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    // hwnd always meets its own condition, so the list is never empty and front and back exist.
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it > siblings.begin() ? *(it - 1) : nullptr;
  }
  return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // A top-level window's parent is reported as the desktop window.
  if (flags == GA_PARENT) return w->child() ? w->parent : GetDesktopWindow();
  w = TopLevel(w);
  if (flags == GA_ROOTOWNER)
    while (w->parent && Find(w->parent)) w = TopLevel(Find(w->parent));
  return w->hwnd;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(kDesktopHwnd); }

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> tops;
  {
    std::lock_guard lock(S().m);
    for (auto& [hwnd, w] : S().windows)
      if (!w->child()) tops.push_back(hwnd);
  }
  // Handles are copied under the lock, and the callback runs without it. A FALSE from the callback
  // stops early, but the result is still TRUE.
  for (HWND h : tops)
    if (!proc(h, lParam)) break;
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  {
    std::lock_guard lock(S().m);
    if (Window* w = Find(hwnd)) {
      // A local window reports this process and the thread id of its queue.
      if (processId) *processId = GetCurrentProcessId();
      return w->queue->threadId;
    }
  }
  // Another process's window: its pid; the thread id stands in as the pid, as that process's main thread.
  DWORD pid = RemoteOwner(hwnd);
  if (processId) *processId = pid;
  // A pid of 0 means no process owns the handle.
  if (!pid) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return pid;
}

HWND WindowFromPoint(POINT point) {
  std::lock_guard lock(S().m);
  HWND found = nullptr;
  for (auto& [hwnd, w] : S().windows) {
    if (w->child() || !w->visible()) continue;
    // Only visible top-level windows count. The last match in iteration order wins, which need not
    // be the topmost window on screen.
    if (PtInRect(&w->rect, point)) found = hwnd;
  }
  return found;
}
