// Notices of the interface centre ("selectNotice"): the record, the list parser, the poll thread, the
// choice of the one notice a poll pops up and the wrapping of its text.
#pragma once

#include <windows.h>

#include <list>
#include <string>

#include "UIString.h"

struct NoticeInfo {
  DuiLib::CDuiString id;       // identity, compared to find notices not shown before
  DuiLib::CDuiString title;    // row title on the notice tab
  DuiLib::CDuiString content;  // text of the pop-up window
  DuiLib::CDuiString times;    // publication time
  DuiLib::CDuiString url;      // page of the notice
};

// Replaces target with the notices of a reply (its escapes already decoded); an element with a number,
// an array or an object in one of the five keys is dropped. false, target unchanged, when the reply does
// not parse or is not of the reply's shape.
bool ParseNotices(const std::string& reply, std::list<NoticeInfo>& target);

// Index in polled of the notice a poll pops up, or -1: each shown notice accounts for the first polled
// notice with its id not yet accounted for; of those left, the one nearest the end.
int FindNewNotice(const std::list<NoticeInfo>& shown, const std::list<NoticeInfo>& polled);

// Housekeeping ticks (10 s each) between two polls: 90, or TAVRIN_TEST_NOTICE_POLL_TICKS (1 to 90), which
// only tests set.
int NoticePollTicks();

// Thread procedure of the poll: GETs the notices without the request lock and sends the reply text (empty
// when nothing arrived) to the window as WM_NOTICE_POLLED, waiting for its handling. Returns 1.
unsigned __stdcall NoticePollThread(void* window);

// The pop-up's text: two blanks and content, with "\r\n" before each character that fills a line of
// kNoticeLineWidth pixels (wide for characters above 255, narrow for the others); boxHeight is the text
// box's height (at most kNoticeMaxBoxHeight).
constexpr int kNoticeLineWidth = 215;
constexpr int kNoticeMaxBoxHeight = 70;
std::wstring WrapNoticeText(const std::wstring& content, int wide, int narrow, int line, int& boxHeight);

// Opens a notice's page in Internet Explorer when it is a plain http(s) URL, as one argument; false when not.
bool OpenNoticePage(const std::wstring& url);
