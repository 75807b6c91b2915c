/*
 * Gives skinned pop-ups self-deletion after their final message, dragging by the caption except
 * over buttons, and default handling of system commands.
 */
#include "CPopupWnd.h"

#include "CaptionHitTest.h"

void CPopupWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

LRESULT CPopupWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  return CaptionHitTest(m_hWnd, m_PaintManager, lParam, {L"ButtonUI"});
}

LRESULT CPopupWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}
