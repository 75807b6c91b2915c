// The pop-up window of a new notice ("noticebox.xml"): bottom right of the work area, topmost, dragged by
// its caption band, closed by its buttons or after 31 seconds; deletes itself when its window ends.
#pragma once

#include "CPopupWnd.h"

// Kit timer on "noticebg" counting the seconds towards the automatic close.
constexpr UINT TIMER_NOTICE_AUTOCLOSE = 500;

class CNoticeDialog : public CPopupWnd {
 public:
  CNoticeDialog() = default;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void ShowContent();
  void CloseNotice();

  DuiLib::CDuiString m_content;  // the notice text
  DuiLib::CDuiString m_link;     // the notice's page
  DWORD m_textColor = 0xFF303030;
  int m_ticks = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"UINoticeDialog"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return L"noticebox.xml"; }
  LRESULT ResponseDefaultKeyEvent(WPARAM) override { return 0; }
  virtual LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
};
