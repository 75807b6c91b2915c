/*
 * Handles the centre's notices. A poll thread GETs the list and hands the raw reply to the window,
 * and ParseNotices turns it into records. FindNewNotice then picks the one notice to pop up, and
 * WrapNoticeText lays out its text.
 */
#include "Notices.h"

#include <cstdlib>
#include <vector>

#include "HttpClient.h"
#include "ServerLists.h"
#include "ServerRequest.h"
#include "SharedTypes.h"
#include "Utils.h"

namespace {

constexpr int kNoticePollTicks = 90;  // 15 minutes of 10 s ticks

}  // namespace

bool ParseNotices(const std::string& reply, std::list<NoticeInfo>& target) {
  // The list is built separately and swapped in only after a full parse, so a bad reply leaves
  // target untouched.
  std::list<NoticeInfo> notices;
  bool parsed = ParseDataRecords(reply, {"id", "title", "content", "times", "url"},
                                 [&](const std::vector<std::string>& t) {
                                   notices.push_back({AnsiToWide(t[0]).c_str(), AnsiToWide(t[1]).c_str(),
                                                      AnsiToWide(t[2]).c_str(), AnsiToWide(t[3]).c_str(),
                                                      AnsiToWide(t[4]).c_str()});
                                 });
  if (!parsed) return false;
  target.swap(notices);
  return true;
}

int FindNewNotice(const std::list<NoticeInfo>& shown, const std::list<NoticeInfo>& polled) {
  std::vector<const NoticeInfo*> open;
  for (const NoticeInfo& n : polled) open.push_back(&n);
  for (const NoticeInfo& s : shown) {
    for (const NoticeInfo*& p : open) {
      if (p && p->id == s.id) {
        p = nullptr;
        break;
      }
    }
  }
  // For example, with polled ids A, B, A and shown A, the first A is cancelled, and index 2 wins
  // over index 1.
  for (int i = static_cast<int>(open.size()) - 1; i >= 0; --i)
    if (open[i]) return i;
  return -1;
}

int NoticePollTicks() {
  const char* text = getenv("TAVRIN_TEST_NOTICE_POLL_TICKS");
  int ticks = text ? atoi(text) : 0;
  // A missing, non-numeric or out-of-range value falls back to 90.
  return ticks >= 1 && ticks <= kNoticePollTicks ? ticks : kNoticePollTicks;
}

unsigned __stdcall NoticePollThread(void* window) {
  std::string url = InterfaceCenterUrl("selectNotice"), reply;
  if (url.empty() || !HttpGet(url, reply)) reply.clear();
  // SendMessageW blocks until the window handles the message, so reply's buffer stays alive while
  // the window reads it.
  SendMessageW(static_cast<HWND>(window), WM_NOTICE_POLLED, 0, reinterpret_cast<LPARAM>(reply.c_str()));
  return 1;
}

std::wstring WrapNoticeText(const std::wstring& content, int wide, int narrow, int line, int& boxHeight) {
  std::wstring s = L"  " + content;
  int h = line + 2, x = 0;
  for (size_t i = 0; i < s.size();) {
    int width = s[i] > 255 ? wide : narrow;
    x += width;
    // A character wider than a whole line stays on its line rather than breaking for ever.
    if (x >= kNoticeLineWidth && x > width) {
      x = 0;
      h += line + 9;
      // After the insert, i points at the same character again, now measured from x = 0 on the new
      // line.
      s.insert(i, L"\r\n");
      i += 2;
    } else {
      ++i;
    }
  }
  boxHeight = h + line < kNoticeMaxBoxHeight ? h + line : kNoticeMaxBoxHeight;
  return s;
}

bool OpenNoticePage(const std::wstring& url) {
  if (!IsOpenableUrl(url)) return false;
  std::wstring argument = L"\"" + url + L"\"";
  ShellExecuteW(nullptr, L"open", L"iexplore.exe", argument.c_str(), nullptr, SW_SHOWNORMAL);
  return true;
}
