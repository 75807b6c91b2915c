/*
 * Builds a pop-up menu window from a skin and runs it in a nested message loop until an item is
 * chosen or the menu is dismissed. TrackPopupMenu creates a CMenuWnd, whose WM_CREATE builds the
 * controls through the CDuiMenu callback and then sizes and places the window; Run then pumps the
 * thread's messages. A click on a CMenuElementUI reaches Notify, which stores the item's command
 * and posts WM_MENU_CHOSEN. That message, Escape, loss of activation or a click in another window
 * destroys the window, which ends the loop. A thread-local stack of running menus lets Current
 * return the innermost one.
 */
#include "UIMenu.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "UIDlgBuilder.h"
#include "UIUtil.h"

namespace DuiLib {

namespace {
// Posted rather than sent, so the window is destroyed only after the current event or notification
// handler has returned.
const UINT WM_MENU_CHOSEN = WM_APP + 2;
// Run pushes a menu here on entry and removes it on exit, so with nested menus back() is the
// innermost.
thread_local std::vector<CMenuWnd*> t_openMenus;

// Depth-first search of the built tree, the root included, for the first CMenuUI; its fixed size
// overrides the window's initial size.
CMenuUI* FirstMenu(CControlUI* c) {
  if (!c) return nullptr;
  if (auto* m = dynamic_cast<CMenuUI*>(c)) return m;
  if (auto* box = dynamic_cast<CContainerUI*>(c)) {
    for (int i = 0; i < box->GetCount(); ++i)
      if (CMenuUI* m = FirstMenu(box->GetItemAt(i))) return m;
  }
  return nullptr;
}
}  // namespace

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Menu") == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

void CMenuUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  DWORD c = 0;
  if (n == L"major" || n == L"ismajor") m_bMajor = ParseBool(pstrValue);
  else if (n == L"itemhotbkcolor") { if (ParseColor(pstrValue, c)) m_dwItemHotBkColor = c; }
  else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CMenuUI::HighlightItem(CControlUI* pItem) {
  // A hot colour of 0 turns highlighting off, so items keep their own background.
  if (pItem && m_dwItemHotBkColor) pItem->SetBkColor(m_dwItemHotBkColor);
}

void CMenuUI::UnhighlightItem(CControlUI* pItem) {
  if (pItem && m_dwItemHotBkColor) pItem->SetBkColor(0);
}

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"MenuElement") == 0) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// Walks up through every ancestor, because items may sit inside MenuContainer or other layouts
// below the CMenuUI.
CMenuUI* CMenuElementUI::GetMenu() const {
  for (CControlUI* p = m_pParent; p; p = p->GetParent())
    if (auto* m = dynamic_cast<CMenuUI*>(p)) return m;
  return nullptr;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  // Static items get no hover highlight and no click notification; they handle events as a plain
  // layout.
  if (m_bStatic) return CHorizontalLayoutUI::DoEvent(event);
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      if (CMenuUI* m = GetMenu()) m->HighlightItem(this);
      return;
    case UIEVENT_MOUSELEAVE:
      // The highlight is removed only when the pointer is really outside the item's rectangle.
      if (!PtInRect(&m_rcItem, event.ptMouse))
        if (CMenuUI* m = GetMenu()) m->UnhighlightItem(this);
      return;
    // The press is swallowed so the base layout does not act on it; the click is raised on
    // release.
    case UIEVENT_BUTTONDOWN:
      return;
    case UIEVENT_BUTTONUP:
      // Notifies only when the button is released inside the item, so dragging off the item
      // cancels the click.
      if (IsEnabled() && m_pManager && PtInRect(&m_rcItem, event.ptMouse))
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
      return;
    default:
      CHorizontalLayoutUI::DoEvent(event);
  }
}

void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::wcscmp(pstrName, L"command") == 0) m_sCommand = pstrValue;
  else CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

CMenuWnd::CMenuWnd(const CDuiString& xml, IDialogBuilderCallback* pCallback) : m_xml(xml), m_pCallback(pCallback) {}

CMenuWnd* CMenuWnd::Current() { return t_openMenus.empty() ? nullptr : t_openMenus.back(); }

// Create delivers WM_CREATE, which builds the skin and sets m_bBuilt; a failed build returns -1
// there, so this returns false.
bool CMenuWnd::Init(HWND hWndOwner, POINT pt) {
  m_hOwner = hWndOwner;
  m_pt = pt;
  Create(hWndOwner, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
  return m_hWnd && m_bBuilt;
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    m_pm.Init(m_hWnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(m_xml, nullptr, m_pCallback, &m_pm);
    if (!root) return -1;
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    m_pm.AddPreMessageFilter(this);
    m_bBuilt = true;
    // Example: an initial size of 0x0 and a menu with no fixed size gives a window of 120x60.
    SIZE sz = m_pm.GetInitSize();
    if (CMenuUI* menu = FirstMenu(root)) {
      if (menu->GetFixedWidth() > 0) sz.cx = menu->GetFixedWidth();
      if (menu->GetFixedHeight() > 0) sz.cy = menu->GetFixedHeight();
    }
    if (sz.cx <= 0) sz.cx = 120;
    if (sz.cy <= 0) sz.cy = 60;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int x = m_pt.x, y = m_pt.y;
    if (work.right > work.left) {
      // Flips the menu to the other side of the point: with a work-area right edge of 1920, x 1850
      // and width 120, x becomes 1730.
      if (x + sz.cx > work.right) x = std::max<int>(work.left, x - sz.cx);
      if (y + sz.cy > work.bottom) y = std::max<int>(work.top, y - sz.cy);
    }
    // Placed without activation; Run shows the window and brings it to the foreground.
    SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, sz.cx, sz.cy, SWP_NOACTIVATE);
    return 0;
  }
  // Each of these dismisses the menu; m_result keeps either the command stored by Choose or
  // "null".
  if (uMsg == WM_MENU_CHOSEN || (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ||
      (uMsg == WM_ACTIVATEAPP && !wParam)) {
    DestroyWindow(m_hWnd);
    return 0;
  }
  if (uMsg == WM_CLOSE) {
    DestroyWindow(m_hWnd);
    return 0;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMenuWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  // Escape dismisses without choosing, so Run returns "null" unless Choose ran first.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    ::PostMessageW(m_hWnd, WM_MENU_CHOSEN, 0, 0);
  }
  return 0;
}

void CMenuWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_ITEMCLICK) return;
  // Only CMenuElementUI senders choose; an item without a command attribute yields an empty
  // command.
  if (auto* item = dynamic_cast<CMenuElementUI*>(msg.pSender)) Choose(item->GetCommand());
}

void CMenuWnd::Choose(const CDuiString& command) {
  m_result = command;
  ::PostMessageW(m_hWnd, WM_MENU_CHOSEN, 0, 0);
}

// The handle is kept locally and checked with IsWindow on each turn, because the window is
// destroyed during dispatch.
CDuiString CMenuWnd::Run() {
  HWND hwnd = m_hWnd;
  ::ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  t_openMenus.push_back(this);
  MSG msg{};
  while (IsWindow(hwnd)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT is re-posted with its exit code so the caller's own loop also ends.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // A click in another window of the thread dismisses the menu, as on the platform.
    if ((msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN) &&
        msg.hwnd != hwnd)
      ::PostMessageW(hwnd, WM_MENU_CHOSEN, 0, 0);
    // The paint manager gets the first chance at each message; only unhandled ones are translated
    // and dispatched normally.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Reached with a live window only when the loop broke on WM_QUIT or an error.
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  // Removes this menu wherever it sits in the stack.
  t_openMenus.erase(std::remove(t_openMenus.begin(), t_openMenus.end(), this), t_openMenus.end());
  return m_result;
}

// Names are compared case-insensitively; any other name gives null. MenuContainer is a plain
// vertical layout.
CControlUI* CDuiMenu::CreateControl(LPCTSTR pstrClass) {
  CDuiString c(pstrClass);
  if (c.CompareNoCase(L"Menu") == 0) return new CMenuUI;
  if (c.CompareNoCase(L"MenuItem") == 0 || c.CompareNoCase(L"MenuElement") == 0) return new CMenuElementUI;
  if (c.CompareNoCase(L"StaticMenuItem") == 0) return new CMenuElementUI(true);
  if (c.CompareNoCase(L"MenuContainer") == 0) return new CVerticalLayoutUI;
  return nullptr;
}

// On failure, any half-created window is destroyed and "null" is returned, the same value as a
// dismissal.
CDuiString CDuiMenu::TrackPopupMenu(HWND hWndOwner, POINT pt) {
  CMenuWnd wnd(m_sXml, this);
  if (!wnd.Init(hWndOwner, pt)) {
    if (IsWindow(wnd.GetHWND())) DestroyWindow(wnd.GetHWND());
    return CDuiString(L"null");
  }
  return wnd.Run();
}

}  // namespace DuiLib
