// The notice tab and the notice poll's pop-up: request, parser, the rows of "list_notice" and the
// handling of a poll's reply.
#include <exception>

#include "CNoticeDialog.h"
#include "CTavrinWnd.h"
#include "Notices.h"

using namespace DuiLib;

// The reply comes back later through WM_SERVER_DATA, or at once with an empty reply when
// StartRequest cannot start the request.
void CTavrinWnd::RequestNoticeList() { StartRequest(REQUEST_NOTICES, "selectNotice"); }

// Returns 1 when ParseNotices succeeds, else 0.
int CTavrinWnd::ParseNoticeList(const std::string& reply) { return ParseNotices(reply, m_notices) ? 1 : 0; }

// Rows are built in the order of m_notices, and OpenNotice maps a row's index back to m_notices by
// position.
void CTavrinWnd::FillNoticeList() {
  if (!m_noticeList) return;
  m_noticeList->RemoveAll();
  if (m_notices.empty()) {
    ShowNoticeListEmpty();
    return;
  }
  for (const NoticeInfo& notice : m_notices) {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(40);
    auto* title = new CLabelUI;
    title->ApplyAttributeList(
        L"float=\"true\" pos=\"30,15,0,0\" width=\"460\" height=\"20\" textpadding=\"2,2,2,2\" "
        L"textcolor=\"#FF595959\" disabledtextcolor=\"#FFA7A6AA\" font=\"2\" align=\"wrap\" endellipsis=\"true\"");
    title->SetText(notice.title);
    title->SetName(L"noticelist_title");
    auto* time = new CLabelUI;
    time->ApplyAttributeList(
        L"float=\"true\" pos=\"490,15,0,0\" width=\"210\" height=\"20\" textpadding=\"2,2,2,2\" "
        L"textcolor=\"#FF595959\" disabledtextcolor=\"#FFA7A6AA\" font=\"2\" align=\"wrap\"");
    CDuiString published;
    published.Format(L"发布时间：%s", notice.times.GetData());
    time->SetText(published);
    time->SetName(L"noticelist_time");
    auto* link = new CButtonUI;
    link->ApplyAttributeList(
        L"float=\"true\" text=\"详细地址\" pos=\"700,15,0,0\" width=\"80\" height=\"20\" textpadding=\"2,2,2,2\" "
        L"textcolor=\"#FF595959\" disabledtextcolor=\"#FFA7A6AA\" font=\"2\" align=\"wrap\"");
    link->SetTextColor(0x006600FF);
    link->SetHotTextColor(0x00FF0066);
    link->SetPushedTextColor(0x006600FF);
    link->SetName(L"noticelist_url");
    auto* line = new CControlUI;
    line->ApplyAttributeList(L"float=\"true\" pos=\"1,38,0,0\" width=\"814\" height=\"1\" bkcolor=\"#FFCCCCCC\"");
    row->Add(title);
    row->Add(time);
    row->Add(link);
    row->Add(line);
    // A row the list accepts belongs to it; a refused row is deleted here together with the
    // children just added.
    if (!m_noticeList->Add(row)) delete row;
  }
}

void CTavrinWnd::ShowNoticeListEmpty() { AddNoDataRow(m_noticeList); }

void CTavrinWnd::OpenNotice(CControlUI* sender) {
  // A sender with no parent, or an index outside m_notices, opens nothing. So does a notice with
  // an empty url.
  int row = m_noticeList && sender->GetParent() ? m_noticeList->GetItemIndex(sender->GetParent()) : -1;
  if (row < 0 || row >= static_cast<int>(m_notices.size())) return;
  std::wstring url = std::next(m_notices.begin(), row)->url.GetData();
  if (!url.empty()) OpenNoticePage(url);
}

// A reply that fails to parse, or that holds no notices, leaves m_notices and the list untouched.
// Otherwise the polled notices replace the current ones, and the list is rebuilt.
void CTavrinWnd::ShowNoticePopups(const std::string& reply) {
  if (!ParseNotices(reply, m_polledNotices) || m_polledNotices.empty()) {
    m_polledNotices.clear();
    return;
  }
  int chosen = FindNewNotice(m_notices, m_polledNotices);
  // A pop-up is made only for a notice FindNewNotice picks from the new poll, and only when
  // automatic notification is on.
  if (chosen >= 0 && m_settings.autoNotify != 0) {
    const NoticeInfo& notice = *std::next(m_polledNotices.begin(), chosen);
    try {
      auto* dialog = new CNoticeDialog;
      if (!notice.url.IsEmpty()) dialog->m_link = notice.url;
      // The kit's dialog style; the skin gives the size, InitWindow the place, the first paint the content.
      HWND hwnd = dialog->Create(nullptr, L"NoticeDialog", 0x96C80000, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
      if (!hwnd) {
        delete dialog;
      } else {
        std::wstring content;
        // Line breaks are dropped, so "a\r\nb" becomes "ab".
        for (const wchar_t* p = notice.content; *p; ++p)
          if (*p != L'\r' && *p != L'\n') content.push_back(*p);
        dialog->m_content = content.c_str();
        ::ShowWindow(hwnd, SW_SHOW);
      }
    } catch (const std::exception&) {  // a pop-up that cannot be made ends only the pop-up step
    }
  }
  m_notices.clear();
  // After the swap, m_polledNotices is empty again for the next poll.
  m_notices.swap(m_polledNotices);
  FillNoticeList();
}
