/*
 * Drives the notice pop-up once its skin is loaded. InitWindow starts a one-second kit timer on
 * "noticebg" and pins the window topmost in the bottom-right corner of the work area. The
 * window-init notification fills in the content, and ticks, clicks and moves arrive through Notify
 * and OnMove. m_ticks is shared: the timer counts it up and OnMove resets it. CloseNotice stops
 * the timer before it asks the window to close.
 */
#include "CNoticeDialog.h"

#include <string>

#include "Notices.h"

using namespace DuiLib;

namespace {

constexpr UINT kTickMs = 1000;
// m_ticks is compared before it is incremented, so ticks 1 to 30 see 0 to 29 and the 31st sees 30:
// about 31 seconds without a move.
constexpr int kTicksBeforeClose = 30;  // closes on the 31st tick

}  // namespace

void CNoticeDialog::InitWindow() {
  if (CControlUI* bg = m_PaintManager.FindControl(L"noticebg")) {
    m_ticks = 0;
    m_PaintManager.SetTimer(bg, TIMER_NOTICE_AUTOCLOSE, kTickMs);
  }
  if (!IsWindow(m_hWnd)) return;
  RECT work{}, client{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetClientRect(m_hWnd, &client);
  int width = client.right - client.left, height = client.bottom - client.top;
  // The window is placed only when its client area is smaller than the work area both ways; e.g. a
  // 300x200 box in a 1920x1040 work area at the origin goes to (1620, 840).
  if (height < work.bottom - work.top && width < work.right - work.left)
    SetWindowPos(m_hWnd, HWND_TOPMOST, work.right - width, work.bottom - height, 0, 0, SWP_NOSIZE);
}

CDuiString CNoticeDialog::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + L"skin\\"; }

LRESULT CNoticeDialog::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOVE) {
    BOOL handled = FALSE;
    OnMove(uMsg, wParam, lParam, handled);
  }
  // OnMove only resets the count, and the move still reaches the base class.
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CNoticeDialog::OnMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  m_ticks = 0;  // moving the pop-up restarts its count
  bHandled = FALSE;
  return 0;
}

void CNoticeDialog::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    ShowContent();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn") {
      CloseNotice();
    } else if (name == L"notify_more" && !m_link.IsEmpty()) {
      std::wstring link = m_link.GetData();
      // Full-width colons in the link become ASCII colons before the page is opened.
      for (size_t at = link.find(L'：'); at != std::wstring::npos; at = link.find(L'：', at + 1)) link[at] = L':';
      OpenNoticePage(link);
      CloseNotice();
    }
  } else if (msg.sType == DUI_MSGTYPE_TIMER && msg.wParam == TIMER_NOTICE_AUTOCLOSE) {
    if (m_ticks++ >= kTicksBeforeClose) {
      m_ticks = 0;
      CloseNotice();
    }
  }
}

void CNoticeDialog::CloseNotice() {
  if (CControlUI* bg = m_PaintManager.FindControl(L"noticebg")) m_PaintManager.KillTimer(bg, TIMER_NOTICE_AUTOCLOSE);
  // The timer is killed first, so no later tick can call this again; a window that is already gone
  // is sent no close.
  if (IsWindow(m_hWnd)) PostMessage(WM_CLOSE, 1);
}

void CNoticeDialog::ShowContent() {
  if (CControlUI* more = m_PaintManager.FindControl(L"notify_more")) {
    if (m_link.IsEmpty()) {
      more->SetVisible(false);
    } else {
      more->SetVisible(true);
      if (auto* button = dynamic_cast<CButtonUI*>(more)) {
        button->SetTextColor(0x003200FF);
        button->SetHotTextColor(0x00FF0066);
        button->SetPushedTextColor(0x003200FF);
      }
    }
  }
  auto* box = dynamic_cast<CContainerUI*>(m_PaintManager.FindControl(L"hlayout_notify_content"));
  if (m_content.IsEmpty() || !box) return;
  // The box is emptied first, so a repeated call replaces the label rather than adding a second
  // one.
  box->RemoveAll();

  HDC dc = GetDC(m_hWnd);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  ReleaseDC(m_hWnd, dc);
  int boxHeight = 0;
  std::wstring text = WrapNoticeText(m_content.GetData(), metrics.tmMaxCharWidth, metrics.tmAveCharWidth,
                                     metrics.tmHeight + metrics.tmExternalLeading, boxHeight);

  auto* label = new CRichEditUI;
  label->SetText(text.c_str());
  label->SetTextColor(m_textColor);
  CDuiString size;
  size.Format(L"width=\"%d\" height=\"%d\"", kNoticeLineWidth, boxHeight);
  label->ApplyAttributeList(size);
  label->ApplyAttributeList(L"float=\"false\" vscrollbar=\"true\" textpadding=\"0,0,0,0\" inset=\"0,0,0,0\" "
                            L"mouse=\"false\" mousechild=\"false\" readonly=\"true\" multiline=\"true\" "
                            L"font=\"0\" align=\"wrap\"");
  label->SetName(L"notify_content_label");
  box->Add(label);
}
