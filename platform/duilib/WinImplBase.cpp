/*
 * Gives a skinned window without a system frame its default behaviour. HandleMessage sends each
 * known message to its On* handler. A message that is unknown, or whose handler clears bHandled,
 * goes on to HandleCustomMessage, then the paint manager, then CWindowWnd's default handling.
 * OnCreate must run first: it strips the caption, binds m_PaintManager to the window, picks the
 * skin source, builds the control tree and registers this object as pre-message filter and
 * notifier, and OnFinalMessage removes both registrations. Clicks reach OnClick through Notify,
 * and Return or Escape key-downs reach ResponseDefaultKeyEvent through MessageHandler.
 */
#include "WinImplBase.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "UIDlgBuilder.h"
#include "UIResource.h"
#include "UIUtil.h"

namespace DuiLib {

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

// Only Escape is acted on. Return also arrives from MessageHandler but gets FALSE here unless an
// override handles it.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_ESCAPE) {
    Close();
    return TRUE;
  }
  return FALSE;
}

// Runs as the pre-message filter registered in OnCreate. It leaves its bHandled argument
// untouched, so only the returned value carries the outcome.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) return ResponseDefaultKeyEvent(wParam);
  return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // While minimized, bHandled is cleared and the value returned here is replaced by later
  // handlers. Otherwise the window keeps the message and returns TRUE only when wParam says it is
  // being deactivated.
  if (IsIconic(m_hWnd)) bHandled = FALSE;
  return wParam == 0 ? TRUE : FALSE;
}

// Returning 0 with bHandled still TRUE makes the whole window client area. OnNcPaint likewise
// paints no system frame, leaving the frame to the skin.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The cursor position arrives in screen coordinates and is tested in client coordinates.
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(m_hWnd, &pt);
  RECT rcClient{};
  GetClientRect(m_hWnd, &rcClient);
  // Maximized windows skip the size box, so their edges cannot resize. With a box of 4 on every
  // side and a 400-wide client, y = 2 with x = 2 gives HTTOPLEFT, and with x = 397 gives
  // HTTOPRIGHT, since 397 > 396.
  if (!IsZoomed(m_hWnd)) {
    RECT box = m_PaintManager.GetSizeBox();
    if (pt.y < rcClient.top + box.top) {
      if (pt.x < rcClient.left + box.left) return HTTOPLEFT;
      if (pt.x > rcClient.right - box.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (pt.y > rcClient.bottom - box.bottom) {
      if (pt.x < rcClient.left + box.left) return HTBOTTOMLEFT;
      if (pt.x > rcClient.right - box.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (pt.x < rcClient.left + box.left) return HTLEFT;
    if (pt.x > rcClient.right - box.right) return HTRIGHT;
  }
  // The caption's left and right are insets from the client edges, while its top and bottom are
  // plain client coordinates. Inside it, only a point over a control whose class is not ButtonUI,
  // OptionUI or TextUI drags the window. A point over no control stays HTCLIENT.
  RECT cap = m_PaintManager.GetCaptionRect();
  if (pt.x >= rcClient.left + cap.left && pt.x < rcClient.right - cap.right && pt.y >= cap.top &&
      pt.y < cap.bottom) {
    CControlUI* c = m_PaintManager.FindControl(pt);
    if (c && std::wcscmp(c->GetClass(), L"ButtonUI") != 0 && std::wcscmp(c->GetClass(), L"OptionUI") != 0 &&
        std::wcscmp(c->GetClass(), L"TextUI") != 0)
      return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  // bHandled is cleared so that later handlers and the default handling still receive the
  // structure after these fields are written.
  auto* mmi = reinterpret_cast<LPMINMAXINFO>(lParam);
  bHandled = FALSE;
  if (!mmi) return 0;
  RECT work{};
  // Maximizing fills the primary monitor's work area, which leaves out space reserved by the
  // taskbar.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    mmi->ptMaxPosition = POINT{work.left, work.top};
    mmi->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  }
  SIZE mn = m_PaintManager.GetMinInfo(), mx = m_PaintManager.GetMaxInfo();
  // A non-positive cx in the skin's min or max info leaves that system limit in place. Only cx is
  // tested, so a positive cx with cy 0 still sets the pair.
  if (mn.cx > 0) mmi->ptMinTrackSize = POINT{mn.cx, mn.cy};
  if (mx.cx > 0) mmi->ptMaxTrackSize = POINT{mx.cx, mx.cy};
  return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  SIZE round = m_PaintManager.GetRoundCorner();
  // Skipped while minimized. The rectangle is moved to the origin because a window region is in
  // window coordinates. The +1 makes the region cover the last column and row, which
  // CreateRoundRectRgn excludes.
  if (!IsIconic(m_hWnd) && (round.cx != 0 || round.cy != 0)) {
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    OffsetRect(&rc, -rc.left, -rc.top);
    HRGN rgn = CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, round.cx, round.cy);
    SetWindowRgn(m_hWnd, rgn, TRUE);
    DeleteObject(rgn);
  }
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The system uses the low four bits of wParam, so they are masked off. A close from the system
  // menu or title bar goes through WM_CLOSE and OnClose.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    bHandled = TRUE;
    SendMessage(WM_CLOSE);
    return 0;
  }
  // Other commands go straight to CWindowWnd's handling. bHandled stays TRUE, so HandleMessage
  // returns this result and skips the paint manager.
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  // Removing WS_CAPTION drops the system title bar. The skin's caption rectangle, through
  // OnNcHitTest, takes its place.
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddPreMessageFilter(this);
  switch (GetResourceType()) {
    case UILIB_FILE: {
      // The skin folder is consulted only when the program has set no resource folder.
      CDuiString folder = CPaintManagerUI::GetResourcePath().IsEmpty() ? GetSkinFolder() : CDuiString();
      if (!folder.IsEmpty()) {
        // A folder that starts with a slash or a backslash, or has a colon as its second
        // character, is used as is. Any other folder is taken relative to the instance path.
        bool absolute = folder[0] == L'/' || folder[0] == L'\\' || folder.Find(L':') == 1;
        CPaintManagerUI::SetResourcePath(absolute ? folder : CPaintManagerUI::GetInstancePath() + folder);
      }
      break;
    }
    case UILIB_ZIP:
      CPaintManagerUI::SetResourceZip(GetZIPFileName());
      break;
    case UILIB_ZIPRESOURCE:
      // The zip is loaded from the module only while none is cached. A missing or unreadable
      // resource is only reported on stderr, and window creation goes on.
      if (!CPaintManagerUI::IsCachedResourceZip()) {
        HMODULE module = CPaintManagerUI::GetInstance();
        HRSRC res = FindResourceW(module, GetResourceID(), L"ZIPRES");
        HGLOBAL data = res ? LoadResource(module, res) : nullptr;
        void* bytes = data ? LockResource(data) : nullptr;
        DWORD size = res ? SizeofResource(module, res) : 0;
        if (!bytes || !size || !resource::SetZipFromModule(bytes, size))
          std::fprintf(stderr, "duilib: the skin resource ZIPRES is missing or broken\n");
      }
      break;
    case UILIB_RESOURCE:
      break;
  }
  CDialogBuilder builder;
  // The skin file is read from whatever source the switch set up. This object is passed as the
  // builder callback.
  CControlUI* root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
  // A skin that cannot be built ends the process with exit code 1 after an error box.
  if (!root) {
    MessageBoxW(nullptr, L"加载资源文件失败", L"Duilib", MB_OK | MB_ICONERROR);
    std::exit(1);
  }
  // The tree is attached and the notifier registered before InitWindow, so an override already
  // sees the built tree.
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  SIZE init = m_PaintManager.GetInitSize();
  // The skin's initial size applies only when both sides are positive, and the window keeps its
  // position and Z order.
  if (init.cx > 0 && init.cy > 0)
    SetWindowPos(m_hWnd, nullptr, 0, 0, init.cx, init.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

// Computes the same frameless style OnCreate sets, based on the window's current style.
LONG WindowImplBase::GetStyle() {
  return (GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

// bHandled starts TRUE, so a handler that does not clear it ends dispatch with its own result.
// Unlisted messages start unhandled.
LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  // The paint manager sees only messages no handler claimed. When it returns true, its result is
  // already in lRes.
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Removes the filter and notifier registrations made in OnCreate, then passes the root control
// tree to ReapObjects.
void WindowImplBase::OnFinalMessage(HWND) {
  m_PaintManager.RemovePreMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

}  // namespace DuiLib
