// The quick-link page and the help tree: requests, parsers and the rebuilding of both pages.
#include <algorithm>

#include "CTavrinWnd.h"
#include "ServerLists.h"
#include "Utils.h"

using namespace DuiLib;

namespace {

const wchar_t kNoData[] = L"未获取到任何数据！";

// Fills `target` from a reply of title/text pairs; the list is kept when the reply does not parse.
int ParseInfoList(const std::string& reply, const char* firstKey, const char* secondKey,
                  std::list<InfoItem>& target) {
  std::list<InfoItem> items;
  bool parsed = ParseDataList(reply, firstKey, secondKey, [&](const std::string& a, const std::string& b) {
    items.push_back({AnsiToWide(a).c_str(), AnsiToWide(b).c_str()});
  });
  if (!parsed) return 0;
  target.swap(items);
  return 1;
}

}  // namespace

void CTavrinWnd::StartRequest(int type, const char* action) {
  m_request.type = type;
  m_request.url = InterfaceCenterUrl(action);
  m_request.body.clear();
  // Without a thread there is no reply to move the load on: it goes on as after a failed request.
  if (!StartServerRequest(m_request)) SendMessage(WM_SERVER_DATA, type, reinterpret_cast<LPARAM>(""));
}

void CTavrinWnd::RequestDnsInfo() { StartRequest(REQUEST_DNS_INFO, "dnsinfo"); }
void CTavrinWnd::RequestLinkList() { StartRequest(REQUEST_LINKS, "getServiceinfo"); }
void CTavrinWnd::RequestHelpList() { StartRequest(REQUEST_HELP, "help"); }

int CTavrinWnd::ParseLinkList(const std::string& reply) { return ParseInfoList(reply, "name", "url", m_links); }
int CTavrinWnd::ParseHelpList(const std::string& reply) {
  return ParseInfoList(reply, "title", "content", m_helpItems);
}

void CTavrinWnd::FillLinkList() {
  if (!m_linkList) return;
  m_linkList->RemoveAll();
  if (m_links.empty()) {
    ShowLinkListEmpty();
    return;
  }
  for (const InfoItem& link : m_links) {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(40);
    auto* button = new CButtonUI;
    button->ApplyAttributeList(
        L"float=\"true\" pos=\"285,18,0,0\" width=\"200\" height=\"20\" textpadding=\"2,2,2,2\" "
        L"textcolor=\"#FF595959\" disabledtextcolor=\"#FFA7A6AA\" font=\"7\" align=\"center\"");
    button->SetTextColor(0x002800FF);
    button->SetHotTextColor(0x00FF003C);
    button->SetPushedTextColor(0x002800FF);
    button->SetText(link.title);
    button->SetName(L"linklist_title");
    auto* line = new CControlUI;
    line->ApplyAttributeList(L"float=\"true\" pos=\"285,38,0,0\" width=\"200\" height=\"1\" bkcolor=\"#FFCCCCCC\"");
    row->Add(button);
    row->Add(line);
    if (!m_linkList->Add(row)) delete row;
  }
}

CListContainerElementUI* NewPlaceholderRow(LPCWSTR labelName) {
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(200);
  auto* label = new CLabelUI;
  label->ApplyAttributeList(L"float=\"false\" textpadding=\"2,2,2,2\" textcolor=\"#FF595959\" "
                            L"disabledtextcolor=\"#FFA7A6AA\" font=\"5\" align=\"center\"");
  label->SetText(kNoData);
  label->SetName(labelName);
  row->Add(label);
  return row;
}

void CTavrinWnd::ShowLinkListEmpty() { AddNoDataRow(m_linkList); }

void CTavrinWnd::AddNoDataRow(CListUI* list) {
  CListContainerElementUI* row = NewPlaceholderRow(L"noticelist_tips");
  if (!list->AddAt(row, 0)) delete row;
}

void CTavrinWnd::OpenLink(CControlUI* sender) {
  int row = m_linkList && sender->GetParent() ? m_linkList->GetItemIndex(sender->GetParent()) : -1;
  if (row < 0 || row >= static_cast<int>(m_links.size())) return;
  std::wstring url = std::next(m_links.begin(), row)->text.GetData();
  if (IsOpenableUrl(url)) ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CTavrinWnd::FillHelpTree() {
  if (!m_helpTree) return;
  m_helpTree->RemoveAll();
  if (m_helpItems.empty()) {
    ShowHelpTreeEmpty();
    return;
  }
  // The window's text metrics are the same for every topic: read once, as each DC handed back puts the
  // whole window on the screen again.
  HDC dc = GetDC(m_hWnd);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  ReleaseDC(m_hWnd, dc);
  const int wide = metrics.tmMaxCharWidth, narrow = metrics.tmAveCharWidth;
  const int line = metrics.tmHeight + metrics.tmExternalLeading;
  for (InfoItem& topic : m_helpItems) {
    std::wstring stripped;
    for (const wchar_t* p = topic.text; *p; ++p)
      if (*p != L'\r' && *p != L'\n') stripped.push_back(*p);
    topic.text = stripped.c_str();
    std::wstring s = L"  " + stripped;

    // A line break goes before the character that reaches 700 pixels, which then starts the next line.
    int h = line + 2, x = 0;
    std::wstring wrapped;
    for (size_t i = 0; i < s.size();) {
      int width = s[i] > 255 ? wide : narrow;
      x += width;
      if (x >= 700 && x > width) {
        x = 0;
        h += line + 9;
        wrapped += L"\r\n\r\n";
      } else {
        wrapped += s[i++];
      }
    }
    s.swap(wrapped);
    // Each inserted break starts an empty line and then the next one: in font 2 that is more than the
    // line + 9 counted above, so the row takes at least the height of the text as the kit draws it.
    SIZE drawn = CRenderEngine::GetTextSize(nullptr, &m_PaintManager, s.c_str(), 2, DT_WORDBREAK);
    h = std::max(h, static_cast<int>(drawn.cy) + 2);

    auto* content = new CTreeNodeUI;
    CDuiString attributes;
    attributes.Format(L"height=\"%d\" inset=\"8,1,8,1\"", h);
    content->ApplyAttributeList(attributes);
    content->SetAttribute(L"itemattr", L"valign=\"top\" font=\"2\" multiline=\"true\"");
    content->SetAttribute(L"folderattr", L"width=\"0\" float=\"true\"");
    content->SetItemTextColor(0x333333);
    content->SetItemHotTextColor(0x333333);
    content->SetSelItemTextColor(0x333333);
    content->SetItemText(s.c_str());

    auto* title = new CTreeNodeUI;
    title->ApplyAttributeList(L"height=\"24\" inset=\"0,4,0,0\"");
    title->SetAttribute(L"itemattr", L"valign=\"center\" font=\"7\" textpadding=\"4,2,0,0\" endellipsis=\"true\"");
    title->SetAttribute(L"folderattr",
                        L"padding=\"4,0,0,0\" width=\"16\" height=\"16\" "
                        L"selectedimage=\"file='help_item_icon.png' source='0,0,16,16'\" "
                        L"normalimage=\"file='help_item_icon.png' source='16,0,32,16'\"");
    title->SetItemTextColor(0x333333);
    title->SetItemHotTextColor(0x333333);
    title->SetSelItemTextColor(0x333333);
    title->SetItemText(topic.title);
    title->AddChildNode(content);
    m_helpTree->Add(title);
  }
}

void CTavrinWnd::ShowHelpTreeEmpty() {
  auto* node = new CTreeNodeUI;
  node->ApplyAttributeList(L"height=\"200\" inset=\"0,100,0,0\"");
  node->SetAttribute(L"itemattr", L"align=\"center\" valign=\"vcenter\" font=\"5\" textpadding=\"4,2,0,0\"");
  node->SetItemTextColor(0x595959);
  node->SetItemHotTextColor(0x595959);
  node->SetSelItemTextColor(0x595959);
  node->SetItemText(kNoData);
  node->SetName(L"helptree_tips");
  m_helpTree->Add(node);
}
