// A skinned top-level window of its own (the notice pop-up, the updater's window): it deletes itself when
// its window ends, is dragged by the skin's caption band except over buttons, and hands every system
// command to the default procedure.
#pragma once

#include "UIlib.h"

class CPopupWnd : public DuiLib::WindowImplBase {
 protected:
  void OnFinalMessage(HWND hWnd) override;
  LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
};
