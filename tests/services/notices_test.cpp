#include <gtest/gtest.h>

#include <cstdlib>

#include "Notices.h"

namespace {

std::list<NoticeInfo> WithIds(std::initializer_list<const wchar_t*> ids) {
  std::list<NoticeInfo> list;
  for (const wchar_t* id : ids) list.push_back({id, L"", L"", L"", L""});
  return list;
}

std::wstring Repeat(const wchar_t* text, int times) {
  std::wstring s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

}  // namespace

TEST(Notices, ParseReadsTheFiveKeysAndDropsElementsWithOtherTypes) {
  std::list<NoticeInfo> notices = WithIds({L"old"});
  ASSERT_TRUE(ParseNotices(R"({"data":[
      {"id":"7","title":"公告","content":"正文","times":"2026-11-20 09:30","url":"https://a.example/7"},
      {"id":"8","title":"T","content":"C","times":"t","url":8},
      {"id":true,"title":null},
      {"id":"9","times":{"d":1}}]})",
                           notices));
  ASSERT_EQ(notices.size(), 2u);
  const NoticeInfo& first = notices.front();
  EXPECT_STREQ(first.id, L"7");
  EXPECT_STREQ(first.title, L"公告");
  EXPECT_STREQ(first.content, L"正文");
  EXPECT_STREQ(first.times, L"2026-11-20 09:30");
  EXPECT_STREQ(first.url, L"https://a.example/7");
  EXPECT_STREQ(notices.back().id, L"true");
  EXPECT_STREQ(notices.back().title, L"");

  // A reply that does not parse, or is not of the reply's shape, keeps the list; an empty "data" empties it.
  for (const char* bad : {"", "<html>", R"([{"id":"1"}])", R"({"data":{"id":"1"}})"}) {
    EXPECT_FALSE(ParseNotices(bad, notices)) << bad;
    EXPECT_EQ(notices.size(), 2u) << bad;
  }
  EXPECT_TRUE(ParseNotices(R"({"data":[]})", notices));
  EXPECT_TRUE(notices.empty());
}

TEST(Notices, FindNewNoticeTakesTheLastUnmatchedOne) {
  const struct {
    std::list<NoticeInfo> shown, polled;
    int chosen;
  } cases[] = {
      {WithIds({L"1", L"2"}), WithIds({L"1", L"2", L"3", L"4"}), 3},
      {WithIds({L"1"}), WithIds({L"1", L"1"}), 1},  // each shown notice accounts for one polled notice
      {WithIds({L"1", L"2"}), WithIds({L"2", L"1"}), -1},
      {WithIds({L"1"}), WithIds({L"2", L"1"}), 0},
      {WithIds({}), WithIds({L"a", L"b"}), 1},
      {WithIds({L""}), WithIds({L"", L"x"}), 1},  // notices without id match each other
      {WithIds({L"A"}), WithIds({L"a"}), 0},      // ids compare exactly
      {WithIds({L"1"}), WithIds({}), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindNewNotice(c.shown, c.polled), c.chosen);
}

// Metrics narrow 8, wide 16, line 16: the two blanks take 16, the first line holds 12 wide characters and
// each further one 13; one break gives a box of 59, two or more the largest box, 70.
TEST(Notices, WrapBreaksBeforeTheCharacterThatFillsTheLine) {
  const struct {
    std::wstring content, text;
    int box;
  } cases[] = {
      {Repeat(L"字", 12), L"  " + Repeat(L"字", 12), 34},
      {Repeat(L"字", 13), L"  " + Repeat(L"字", 12) + L"\r\n字", 59},
      {Repeat(L"字", 25), L"  " + Repeat(L"字", 12) + L"\r\n" + Repeat(L"字", 13), 59},
      {Repeat(L"字", 26), L"  " + Repeat(L"字", 12) + L"\r\n" + Repeat(L"字", 13) + L"\r\n字", 70},
      {Repeat(L"a", 25), L"  " + Repeat(L"a", 24) + L"\r\na", 59},
      {L"", L"  ", 34},
  };
  for (const auto& c : cases) {
    int box = 0;
    EXPECT_EQ(WrapNoticeText(c.content, 16, 8, 16, box), c.text);
    EXPECT_EQ(box, c.box);
  }
  // A character wider than a line gets a line of its own instead of breaking for ever.
  int box = 0;
  EXPECT_EQ(WrapNoticeText(L"字字", 300, 8, 16, box), L"  \r\n字\r\n字");
}

TEST(Notices, PollIntervalOnlyShortenedWithinItsRange) {
  const struct {
    const char* value;
    int ticks;
  } cases[] = {{nullptr, 90}, {"3", 3}, {"1", 1}, {"90", 90}, {"0", 90}, {"91", 90}, {"-2", 90}, {"x", 90}};
  for (const auto& c : cases) {
    if (c.value) setenv("TAVRIN_TEST_NOTICE_POLL_TICKS", c.value, 1);
    else unsetenv("TAVRIN_TEST_NOTICE_POLL_TICKS");
    EXPECT_EQ(NoticePollTicks(), c.ticks) << (c.value ? c.value : "unset");
  }
  unsetenv("TAVRIN_TEST_NOTICE_POLL_TICKS");
}
