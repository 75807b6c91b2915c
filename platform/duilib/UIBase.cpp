/*
 * Wraps a Win32 window in a C++ object. Create registers the class with __WndProc as its procedure
 * and passes this as the creation parameter. __WndProc stores that pointer in the window's user
 * data at WM_NCCREATE, so later messages reach the virtual HandleMessage, which by default
 * forwards to m_OldWndProc. ShowModal runs its own message loop with the owner disabled, and Close
 * posts the WM_CLOSE whose wParam ShowModal returns. OnFinalMessage runs once the window is
 * destroyed and no dispatch frame of it is left on the stack.
 */
#include "UIBase.h"

#include <algorithm>
#include <utility>

#include "UIManager.h"

namespace DuiLib {

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSW wc{};
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  // A second registration fails with ERROR_CLASS_ALREADY_EXISTS, and that counts as success, so
  // every Create can register without tracking earlier calls.
  if (RegisterClassW(&wc)) return true;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                        HMENU hMenu) {
  // Converts the rectangle to origin plus size: rc {10,20,110,70} gives x 10, y 20, cx 100, cy 50.
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy, HMENU hMenu) {
  if (!RegisterWindowClass()) return nullptr;
  // Passing this as the creation parameter is what lets __WndProc bind the object at WM_NCCREATE,
  // before CreateWindowExW returns; on failure m_hWnd becomes nullptr here.
  m_hWnd = CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent, hMenu,
                           CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  // The object may be deleted while the loop runs (OnFinalMessage); keep what the loop needs.
  HWND hwnd = m_hWnd;
  if (!IsWindow(hwnd)) return 0;
  UINT result = 0;
  HWND owner = GetWindow(hwnd, GW_OWNER);
  // A window without an owner falls back to its parent, so a child dialog also blocks the window
  // it sits in.
  if (!owner) owner = GetParent(hwnd);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  // The disabled owner gets no input while the loop runs.
  if (owner) EnableWindow(owner, FALSE);
  MSG msg{};
  bool quit = false;
  while (IsWindow(hwnd)) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error; either one ends the loop.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    // The owner is enabled again before the WM_CLOSE is dispatched, so it is already enabled when
    // the window handles the close and is destroyed.
    if (msg.message == WM_CLOSE && msg.hwnd == hwnd) {
      result = static_cast<UINT>(msg.wParam);
      if (owner) EnableWindow(owner, TRUE);
    }
    // When the paint manager reports the message as handled, it is neither translated nor
    // dispatched.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (owner) {
    EnableWindow(owner, TRUE);
    if (IsWindow(owner)) SetFocus(owner);
  }
  // A WM_QUIT taken off the queue by this loop is posted again with its exit code, so the caller's
  // loop ends too.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return result;
}

void CWindowWnd::Close(UINT nRet) {
  // Posted, not sent, so Close returns at once; nRet travels in wParam to the loop in ShowModal.
  if (IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
  if (!IsWindow(m_hWnd)) return;
  RECT rcDlg{};
  GetWindowRect(m_hWnd, &rcDlg);
  RECT rcArea{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcArea, 0);
  RECT rcCenter = rcArea;
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  if (!owner) owner = GetParent(m_hWnd);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &rcCenter);
  int w = rcDlg.right - rcDlg.left, h = rcDlg.bottom - rcDlg.top;
  // Example: centre area 0..1000 and dialog width 200 give x = (0 + 1000 - 200) / 2 = 400.
  int x = (rcCenter.left + rcCenter.right - w) / 2;
  int y = (rcCenter.top + rcCenter.bottom - h) / 2;
  // An empty work area is skipped. Otherwise the position is pulled inside it: area 0..1920, width
  // 400 and x 1700 give min(1700, 1520) = 1520.
  if (rcArea.right > rcArea.left) {
    x = std::max<int>(rcArea.left, std::min<int>(x, rcArea.right - w));
    y = std::max<int>(rcArea.top, std::min<int>(y, rcArea.bottom - h));
  }
  // The -1 sizes are ignored because of SWP_NOSIZE.
  SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
  HICON big = static_cast<HICON>(LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                            LR_DEFAULTCOLOR));
  if (big) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  HICON small = static_cast<HICON>(LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                              LR_DEFAULTCOLOR));
  if (small) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc{};
  if (!GetClientRect(m_hWnd, &rc)) return;
  // GetClientRect reports left and top as 0, so right and bottom are the client width and height;
  // -1 keeps the current value.
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

// A window may be destroyed by a message handled in a nested loop (a message box's) while frames of its own
// dispatch are still on the stack: OnFinalMessage, which may delete the object, waits for the outermost.
LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no object and go to DefWindowProcW below.
  if (uMsg == WM_NCCREATE && !self) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    self = cs ? static_cast<CWindowWnd*>(cs->lpCreateParams) : nullptr;
    if (self) {
      self->m_hWnd = hWnd;
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  // WM_NCDESTROY is handled by the old procedure first. Then the user data and m_hWnd are cleared,
  // so no later message reaches an object that OnFinalMessage may delete.
  if (uMsg == WM_NCDESTROY) {
    LRESULT r = CallWindowProcW(self->m_OldWndProc, hWnd, uMsg, wParam, lParam);
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    if (self->m_dispatchDepth > 0) self->m_finalPending = hWnd;
    else self->OnFinalMessage(hWnd);
    return r;
  }
  // Example: a handler at depth 1 opens a message box whose loop destroys the window. WM_NCDESTROY
  // then sees depth 1 and only saves the handle. When this outer frame returns to depth 0,
  // OnFinalMessage runs with the saved handle.
  ++self->m_dispatchDepth;
  LRESULT r = self->HandleMessage(uMsg, wParam, lParam);
  if (--self->m_dispatchDepth == 0 && self->m_finalPending)
    self->OnFinalMessage(std::exchange(self->m_finalPending, nullptr));
  return r;
}

}  // namespace DuiLib
