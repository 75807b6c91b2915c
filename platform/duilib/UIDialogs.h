// The layer's own kit dialogs (MessageBoxW, the open/save dialogs): a modal kit window over an inline skin.
#pragma once

#include <vector>

#include "UIBase.h"
#include "UIManager.h"

namespace DuiLib {

class CKitDialog : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  explicit CKitDialog(const CDuiString& skin) : m_skin(skin) {}
  // Creates the window over owner and runs it modally; the wParam of the closing WM_CLOSE, or 0.
  int Run(HWND owner, const wchar_t* caption);
  CPaintManagerUI& GetManager() { return m_pm; }
  // The kit dialogs open on this thread, innermost last.
  static const std::vector<CKitDialog*>& Open();

  void Notify(TNotifyUI& msg) override { (void)msg; }
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 protected:
  virtual void OnInit() {}
  virtual void OnEscape() {}
  LPCTSTR GetWindowClassName() const override { return L"DuiKitDialog"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  CPaintManagerUI m_pm;
  CDuiString m_skin;
  bool m_bBuilt = false;
};

}  // namespace DuiLib
