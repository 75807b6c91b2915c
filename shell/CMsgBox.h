// The skinned message box of the main program ("msgbox.xml"): the MessageBox contract in the kit's look.
#pragma once

#include "UIlib.h"

class CMsgBox : public DuiLib::CWindowWnd, public DuiLib::INotifyUI, public DuiLib::IMessageFilterUI {
 public:
  CMsgBox();

  void SetMessage(LPCWSTR text, UINT type, LPCWSTR caption);
  void SetupButtons();
  void LayoutControls();

  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"UIMessageBox"; }
  UINT GetClassStyle() const override { return 0x80B; }  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  LRESULT OnCreate();
  void SetRoundRegion();
  LRESULT OnNcHitTest(LPARAM lParam);

  DuiLib::CPaintManagerUI m_pm;
  UINT m_type = 0;
  DuiLib::CDuiString m_text;
  DuiLib::CDuiString m_caption;
  int m_buttonCount = 1;
  int m_defaultIndex = 0;
  DuiLib::CButtonUI* m_buttons[3] = {};
  int m_buttonIds[3] = {};
  DuiLib::CDuiString m_buttonLabels[3];
  DuiLib::CDuiString m_buttonNames[3];
};

// Shows the box modally over owner and returns the id of the pressed button (IDCANCEL for the close button
// or Escape), or 0 when the box cannot be created.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
