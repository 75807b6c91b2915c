/*
 * Runs a kit dialog modally. Run creates the popup, and its WM_CREATE builds the skin into the
 * paint manager and registers the dialog as both notifier and pre-message filter. Run then centres
 * the window, records it in a per-thread list of open dialogs and shows it modally. The filter
 * turns Escape into OnEscape, and hit testing makes the skin's caption band draggable everywhere
 * except over buttons.
 */
#include "UIDialogs.h"

#include <algorithm>

#include "UIButton.h"
#include "UIDlgBuilder.h"

namespace DuiLib {

namespace {
// One list per thread, with the innermost dialog last.
thread_local std::vector<CKitDialog*> t_open;
}

const std::vector<CKitDialog*>& CKitDialog::Open() { return t_open; }

int CKitDialog::Run(HWND owner, const wchar_t* caption) {
  Create(owner, caption ? caption : L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME, 0, 0,
         0, 0);
  if (!m_hWnd) return 0;
  // m_bBuilt is set only when WM_CREATE got a root control from the skin, so a broken skin
  // destroys the window and returns 0.
  if (!m_bBuilt) {
    DestroyWindow(m_hWnd);
    return 0;
  }
  CenterWindow();
  t_open.push_back(this);
  int result = static_cast<int>(ShowModal());
  // Removed by value rather than popped, so the entry goes even if it is no longer last.
  t_open.erase(std::remove(t_open.begin(), t_open.end(), this), t_open.end());
  // A quit message ends the loop with the dialog still standing: it goes with its object, as the platform's
  // own boxes do.
  if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  return result;
}

LRESULT CKitDialog::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    OnEscape();
  }
  return 0;
}

LRESULT CKitDialog::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    m_pm.Init(m_hWnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(m_skin, nullptr, nullptr, &m_pm);
    // With no root, m_bBuilt stays false and Run tears the window down.
    if (!root) return 0;
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    m_pm.AddPreMessageFilter(this);
    m_bBuilt = true;
    SIZE sz = m_pm.GetInitSize();
    SetWindowPos(m_hWnd, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    OnInit();
    return 0;
  }
  if (uMsg == WM_CLOSE) {
    DestroyWindow(m_hWnd);
    return 0;
  }
  if (uMsg == WM_NCHITTEST) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(m_hWnd, &pt);
    RECT cap = m_pm.GetCaptionRect();
    CControlUI* c = m_pm.FindControl(pt);
    // Inside the caption band, a point over a button stays HTCLIENT so that the button can still
    // be clicked.
    if (pt.y >= cap.top && pt.y < cap.bottom && !(c && dynamic_cast<CButtonUI*>(c))) return HTCAPTION;
    return HTCLIENT;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
