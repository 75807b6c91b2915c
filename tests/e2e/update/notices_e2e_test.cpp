// The notice tab and the poll: rows of the start-up list, the page of a row, and a new notice that pops up
// once in its own window and closes by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "layer/launches.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr char kPopup[] = "NoticeDialog";

std::string Notice(const std::string& id, const std::string& title, const std::string& content,
                   const std::string& url) {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","content":")" + content +
         R"(","times":"2026-11-20 09:30","url":")" + url + R"("})";
}

std::string Reply(const std::vector<std::string>& notices) {
  std::string data;
  for (const std::string& n : notices) data += (data.empty() ? "" : ",") + n;
  return R"({"data":[)" + data + "]}";
}

size_t Rows() {
  std::string list = UictlOut({"list", kMain, "list_notice"});
  return list.empty() ? 0 : std::count(list.begin(), list.end(), '\n') + 1;
}

size_t Popups() {
  auto rows = Windows();
  return std::count_if(rows.begin(), rows.end(), [](const WindowRow& w) { return w.caption == kPopup; });
}

void SetSetting(const char* name, const char* value) {
  EXPECT_EQ(Reg({"add", kSettingsKey, "/v", name, "/t", "REG_DWORD", "/d", value, "/reg:32", "/f"}), 0);
}

// One housekeeping tick; with a cycle of one tick each one polls.
void Tick() { ASSERT_EQ(Uictl({"send", kMain, "0x113", "404", "0"}), 0); }

// A data folder of the centre whose notices are reply.
std::string NoticeData(const std::string& reply) {
  std::string data = tavrin::test::Prefix() + "/data";
  fs::copy(DemoCenter::Fixtures(), data, fs::copy_options::recursive);
  WriteWholeFile(data + "/actions/selectNotice.json", reply);
  return data;
}

// Programs started from now on poll on every tick, and pop up new notices when autoNotify is "1". The
// one-time migration, which switches the notices off, counts as done.
void PollEveryTick(const char* autoNotify) {
  setenv("TAVRIN_TEST_NOTICE_POLL_TICKS", "1", 1);
  SetSetting("NoticeResetFlag", "1");
  SetSetting("UpdateNotice", "1");
  SetSetting("AutoNotify", autoNotify);
}

}  // namespace

TEST(Notices, ListedWithTheirTimeAndPage) {
  std::string data = NoticeData(Reply({Notice("1", "\\\\u516c\\\\u544a", "c", "https://127.0.0.1/n/1"),
                                       Notice("2", "page with blanks", "c", "https://127.0.0.1/a b"),
                                       Notice("3", "no page", "c", "")}));
  Demo demo({"--data", data});
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([] { return Rows() == 3; }, 60000)) << p->Output();
  EXPECT_EQ(UictlOut({"list", kMain, "list_notice"}),
            "公告 发布时间：2026-11-20 09:30 详细地址\npage with blanks 发布时间：2026-11-20 09:30 详细地址\n"
            "no page 发布时间：2026-11-20 09:30 详细地址");
  ASSERT_EQ(Uictl({"click", kMain, "tab_notice"}), 0);
  size_t before = layer::ReadLaunches().size();
  // The link of each row by its number among the links: only the first row's page is a web address to open.
  for (const char* link : {"noticelist_url#1", "noticelist_url#2", "noticelist_url#0"}) {
    ASSERT_EQ(Uictl({"click", kMain, link}), 0) << link;
    ASSERT_EQ(Uictl({"send", kMain, "0", "0", "0"}), 0);  // the click has run
  }
  EXPECT_NE(Uictl({"click", kMain, "noticelist_url#3"}), 0);
  auto launches = layer::ReadLaunches();
  ASSERT_EQ(launches.size(), before + 1);
  EXPECT_EQ(launches.back().target, L"https://127.0.0.1/n/1");
  CloseMain(*p);
}

TEST(Notices, ANewNoticeOfAPollPopsUpOnceAndClosesByItself) {
  const std::string first = Notice("1", "first", "c1", "https://127.0.0.1/n/1"),
                    second = Notice("2", "second", "c2", "https://127.0.0.1/n/2"),
                    fresh = Notice("3", "third", "\\\\u65b0\\\\u516c\\\\u544a\\r\\n" + std::string(60, 'x'),
                                   "https\\\\uff1a//127.0.0.1/n/3");
  std::string data = NoticeData(Reply({first, second}));
  Demo demo({"--data", data});
  PollEveryTick("1");
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([] { return Rows() == 2; }, 60000)) << p->Output();

  WriteWholeFile(data + "/actions/selectNotice.json", Reply({first, second, fresh}));
  Tick();
  ASSERT_TRUE(WaitUntil([] { return Popups() == 1; }, 60000)) << p->Output();
  const auto shown = std::chrono::steady_clock::now();  // at most a second after the pop-up opened
  EXPECT_TRUE(WaitUntil([] { return Rows() == 3; }));
  EXPECT_EQ(Popups(), 1u);
  std::string text = UictlOut({"text", kPopup, "notify_content_label"});
  EXPECT_EQ(text.rfind("  新公告", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos) << text;  // wrapped, the notice's own line end gone
  EXPECT_EQ(UictlOut({"text", kPopup, "notice_dlg_title"}), "新公告通知");

  // Nothing new in the next poll: the tab follows the reply, no second pop-up.
  WriteWholeFile(data + "/actions/selectNotice.json", Reply({second, fresh}));
  Tick();
  EXPECT_TRUE(WaitUntil([] { return Rows() == 2; }));
  EXPECT_EQ(Popups(), 1u);
  // The pop-up closes itself on its 31st second: still there at 25 s, gone by 40 s.
  std::this_thread::sleep_until(shown + std::chrono::seconds(25));
  EXPECT_EQ(Popups(), 1u);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(shown + std::chrono::seconds(40) -
                                                                    std::chrono::steady_clock::now());
  EXPECT_TRUE(WaitUntil([] { return Popups() == 0; }, static_cast<int>(std::max<long long>(left.count(), 0))));
  unsetenv("TAVRIN_TEST_NOTICE_POLL_TICKS");
  CloseMain(*p);
}

TEST(Notices, ThePopupsPageButtonOpensTheLinkWithAPlainColon) {
  std::string data = NoticeData(Reply({}));
  Demo demo({"--data", data});
  PollEveryTick("1");
  auto p = demo.StartMain();
  // The start-up list (empty) is in once the load has gone on to the next list; only then the notice comes.
  ASSERT_TRUE(WaitUntil([&] {
    auto actions = Actions(demo.Centre());
    return std::find(actions.begin(), actions.end(), "getServiceinfo") != actions.end();
  }, 60000)) << p->Output();
  WriteWholeFile(data + "/actions/selectNotice.json",
                 Reply({Notice("9", "t", "c", "https\\\\uff1a//127.0.0.1/n/9")}));
  Tick();
  ASSERT_TRUE(WaitUntil([] { return Popups() == 1; }, 60000)) << p->Output();
  size_t before = layer::ReadLaunches().size();
  ASSERT_EQ(Uictl({"click", kPopup, "notify_more"}), 0);
  EXPECT_TRUE(WaitUntil([] { return Popups() == 0; }));
  auto launches = layer::ReadLaunches();
  ASSERT_EQ(launches.size(), before + 1);
  EXPECT_EQ(launches.back().target, L"https://127.0.0.1/n/9");
  unsetenv("TAVRIN_TEST_NOTICE_POLL_TICKS");
  CloseMain(*p);
}

// With the pop-up switched off a poll still replaces the tab's list, but nothing pops up.
TEST(Notices, NoPopupWhenRemindingIsOff) {
  std::string data = NoticeData(Reply({Notice("1", "a", "c", "")}));
  Demo demo({"--data", data});
  PollEveryTick("0");
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([] { return Rows() == 1; }, 60000)) << p->Output();
  WriteWholeFile(data + "/actions/selectNotice.json", Reply({Notice("1", "a", "c", ""), Notice("2", "b", "c", "")}));
  Tick();
  EXPECT_TRUE(WaitUntil([] { return Rows() == 2; }));
  EXPECT_EQ(Popups(), 0u);
  unsetenv("TAVRIN_TEST_NOTICE_POLL_TICKS");
  CloseMain(*p);
}
