// The check and repair threads against a window of the test's thread that records every report.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "CheckItems.h"
#include "CheckLog.h"
#include "SharedTypes.h"
#include "CUSBKey.h"
#include "prefix_fixture.h"
#include "usb_fixture.h"

namespace {

// One recorded message: started is the message's wParam, nonzero for the record sent when an item
// starts and zero for its result; index, status and text are copied out of the message's payload
// while it is handled.
struct Report {
  UINT message;
  WPARAM started;
  int index;
  int status;
  std::wstring text;
};

// Filled only by RecordProc, which runs on the test's thread while Run pumps messages, so the
// tests read it without a lock once Run has returned.
std::vector<Report> g_reports;
// Set by the check run's end record, or by any repair result.
bool g_ended = false;

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHECK_ITEM_RESULT) {
    auto* r = reinterpret_cast<CheckItemResult*>(lParam);
    // A start record's status and text are stale: only the index counts.
    g_reports.push_back({msg, wParam, r->index, wParam ? -1 : r->status, wParam ? L"" : r->text});
    // The check run's last record carries CHECK_ITEM_COUNT as its index, one past the real items.
    if (r->index == CHECK_ITEM_COUNT) g_ended = true;
    return 0;
  }
  if (msg == WM_REPAIR_ITEM_RESULT) {
    auto* job = reinterpret_cast<RepairJob*>(lParam);
    g_reports.push_back({msg, wParam, job->item.index, wParam ? -1 : job->item.status, wParam ? L"" : job->item.text});
    // A repair result with wParam zero counts as an end, whether it comes from a single repair or
    // from the end record of a repair-all run.
    if (!wParam) g_ended = true;
    return 0;
  }
  // Tool reloads carry no item, so they are stored with -1 for index and status; DoneItems and
  // Done skip them.
  if (msg == WM_TOOLS_RELOAD) {
    g_reports.push_back({msg, wParam, -1, -1, L""});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class CheckRunTest : public testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    g_ended = false;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = L"CheckRunRecorder";
    RegisterClassW(&wc);
    // The tests pass this window to the threads, which report to it; the window has size but is
    // never shown.
    hwnd = CreateWindowExW(0, L"CheckRunRecorder", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override { DestroyWindow(hwnd); }

  // Serves the thread's messages until it has ended (joined, so nothing of it outlives the test); false
  // when it is still running after a minute, far more than any run of these tests takes.
  bool Run(LPTHREAD_START_ROUTINE body, void* param) {
    // The thread gets param as is; the tests create each job with new and never free it here.
    HANDLE thread = CreateThread(nullptr, 0, body, param, 0, nullptr);
    if (!thread) return false;
    ULONGLONG until = GetTickCount64() + 60000;
    bool ended = false;
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      // The 5 ms wait lets the loop serve new messages soon after they arrive; a thread that ends
      // between two passes still had its reports dispatched in the pass before.
      ended = WaitForSingleObject(thread, 5) == WAIT_OBJECT_0;
    } while (!ended && GetTickCount64() < until);
    CloseHandle(thread);
    return ended;
  }

  // The indices of all result records in arrival order, starting and reload records left out.
  std::vector<int> DoneItems() const {
    std::vector<int> items;
    for (const Report& r : g_reports)
      if (r.message != WM_TOOLS_RELOAD && !r.started) items.push_back(r.index);
    return items;
  }
  // The first result record for that index, or null when the item never reported a result.
  const Report* Done(int index) const {
    for (const Report& r : g_reports)
      if (r.message != WM_TOOLS_RELOAD && !r.started && r.index == index) return &r;
    return nullptr;
  }

  HWND hwnd = nullptr;
};

// With no key the run skips items 1-3; each item starts before it is done; the end record says "check run".
TEST_F(CheckRunTest, CheckAllReportsEveryItemInOrderAndLogsItsOwnTexts) {
  {
    std::lock_guard<std::mutex> lock(g_checkLogLock);
    g_checkLog.clear();
  }
  ASSERT_TRUE(Run(CheckAllThread, hwnd));
  std::vector<int> expected = {0};
  // Every item from CHECK_ITEM_OS_VERSION up to the end record, after item 0, which is done.
  for (int i = CHECK_ITEM_OS_VERSION; i <= CHECK_ITEM_COUNT; ++i) expected.push_back(i);
  EXPECT_EQ(DoneItems(), expected);
  // With no key there are no reloads, so the records alternate start and result in strict pairs.
  for (size_t i = 0; i + 1 < g_reports.size(); i += 2) {
    ASSERT_EQ(g_reports[i].started, 1u) << i;
    EXPECT_EQ(g_reports[i].index, g_reports[i + 1].index) << i;
  }
  const Report* end = Done(CHECK_ITEM_COUNT);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->status, 2);
  EXPECT_EQ(end->text, L"");
  EXPECT_TRUE(g_ended);

  // No probe hosts, no centre, no DNS list: each item says so in its own words.
  struct Expect {
    int index;
    int status;
    std::wstring text;
  } rows[] = {
      {CHECK_ITEM_KEY_CONNECT, 0, L"USBKey连接状态(USBKey未连接)"},
      {CHECK_ITEM_NETWORK, 0, L"网络连接状态(未连接网络)"},
      {CHECK_ITEM_TIME, 2, L"本地时间与网络时间差别(获取服务器时间失败)"},
      {CHECK_ITEM_DNS, 0, L"DNS域名解析正确性检测(未获取到DNS相关信息)"},
      {CHECK_ITEM_REGISTRY, 1, L"注册表项完整性检测(完整)"},
      {CHECK_ITEM_COMPAT_VIEW, 2, L"浏览器兼容性视图检测(未获取到兼容性视图列表信息)"},
  };
  for (const Expect& row : rows) {
    const Report* r = Done(row.index);
    ASSERT_NE(r, nullptr) << row.index;
    EXPECT_EQ(r->status, row.status) << row.index;
    EXPECT_EQ(r->text, row.text) << row.index;
  }
  std::lock_guard<std::mutex> lock(g_checkLogLock);
  size_t lines = 0;
  for (size_t at = 0; (at = g_checkLog.find(L"\r\n", at)) != std::wstring::npos; at += 2) ++lines;
  // The log takes its own lines, each ending in CRLF; here the count, 19, is compared against the
  // whole log of one run.
  EXPECT_EQ(lines, 19u);
  EXPECT_NE(g_checkLog.find(L"DNS域名解析正确性检测------------>未获取到DNS相关信息\r\n"), std::wstring::npos);
  EXPECT_NE(g_checkLog.find(L"注册表项完整性检测------------>完整\r\n"), std::wstring::npos);
}

// With a key attached items 1-3 run, and items 2 and 3 each have the window reload its tool list between
// their start and their result.
TEST_F(CheckRunTest, KeyItemsRunWithAKeyAndTheDriverItemsReloadTheTools) {
  UsbFixture usb;
  // A device with this vendor and product pair, together with the built-in key types, counts as a
  // key attached.
  usb.AddDevice("1-1", "096e", "0703");
  AddBuiltInKeyTypes();
  ASSERT_TRUE(Run(CheckAllThread, hwnd));
  std::vector<int> expected;
  for (int i = 0; i <= CHECK_ITEM_COUNT; ++i) expected.push_back(i);
  EXPECT_EQ(DoneItems(), expected);
  std::vector<std::string> sequence;  // the first messages up to item 4's start
  for (const Report& r : g_reports) {
    if (r.message == WM_CHECK_ITEM_RESULT && r.index == CHECK_ITEM_OS_VERSION) break;
    sequence.push_back(r.message == WM_TOOLS_RELOAD ? "reload" : (r.started ? "start " : "done ") + std::to_string(r.index));
  }
  EXPECT_EQ(sequence, (std::vector<std::string>{"start 0", "done 0", "start 1", "done 1", "start 2", "reload", "done 2",
                                                "start 3", "reload", "done 3"}));
}

TEST_F(CheckRunTest, RepairAllTakesTheFailedItemsOnly) {
  auto* job = new CheckJob;
  job->hwnd = hwnd;
  // Every item starts as OK; the lines below mark which ones the run should consider.
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i) job->items[i] = {i, CHECK_STATUS_OK, {}};
  for (int i : {CHECK_ITEM_KEY_DRIVER_INSTALL, CHECK_ITEM_TIME}) job->items[i].status = CHECK_STATUS_WARNING;
  for (int i : {CHECK_ITEM_REGISTRY, CHECK_ITEM_MIXED_CONTENT, CHECK_ITEM_OS_VERSION}) job->items[i].status = 0;
  ASSERT_TRUE(Run(RepairFailedItemsThread, job));
  // TIME is a warning and OS_VERSION a failure, yet neither is repaired; only the three items that
  // have a repair come back, then the end record.
  EXPECT_EQ(DoneItems(), (std::vector<int>{CHECK_ITEM_KEY_DRIVER_INSTALL, CHECK_ITEM_REGISTRY, CHECK_ITEM_MIXED_CONTENT,
                                           CHECK_ITEM_COUNT}));
  // The text of a repair result is the item's name followed by an empty reason in brackets.
  EXPECT_EQ(Done(CHECK_ITEM_REGISTRY)->text, L"注册表项完整性检测()");
  EXPECT_EQ(Done(CHECK_ITEM_REGISTRY)->status, 1);
  EXPECT_EQ(Done(CHECK_ITEM_MIXED_CONTENT)->status, 0);
  EXPECT_EQ(Done(CHECK_ITEM_COUNT)->status, 1);
  // A repair-all run leaves its window in g_hRepairWnd.
  EXPECT_EQ(g_hRepairWnd, hwnd);
}

TEST_F(CheckRunTest, NothingToRepairSendsOnlyTheEnd) {
  auto* job = new CheckJob;
  job->hwnd = hwnd;
  // A default CheckJob has no failed items, so only the end record arrives.
  ASSERT_TRUE(Run(RepairFailedItemsThread, job));
  EXPECT_EQ(DoneItems(), std::vector<int>{CHECK_ITEM_COUNT});
}

TEST_F(CheckRunTest, SingleRepairOnlyForItemsWithARepair) {
  for (int item : std::initializer_list<int>{CHECK_ITEM_OS_VERSION, CHECK_ITEM_IE_VERSION, CHECK_ITEM_NETWORK,
                                            CHECK_ITEM_DNS, -1, 22, 99}) {
    auto* job = new RepairJob;
    job->hwnd = hwnd;
    job->item.index = item;
    ASSERT_TRUE(Run(RepairOneItemThread, job));
  }
  EXPECT_TRUE(g_reports.empty());
  auto* job = new RepairJob;
  job->hwnd = hwnd;
  job->item.index = CHECK_ITEM_TIME;
  ASSERT_TRUE(Run(RepairOneItemThread, job));
  // TIME has a repair: one start record, then one result record.
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].started, 1u);
  EXPECT_EQ(g_reports[1].text, L"本地时间与网络时间差别(获取服务器时间失败)");
  EXPECT_EQ(g_reports[1].status, 2);
}

// A window that is gone answers nothing: every run still ends.
TEST_F(CheckRunTest, RunsEndWhenTheWindowIsGone) {
  // The handle is still passed after the window is destroyed; messages to it go nowhere, so the
  // runs must not wait on a reply.
  ASSERT_TRUE(DestroyWindow(hwnd));
  auto* job = new CheckJob;
  job->hwnd = hwnd;
  job->items[CHECK_ITEM_AUTOPLAY].status = 0;
  EXPECT_TRUE(Run(RepairFailedItemsThread, job));
  auto* single = new RepairJob;
  single->hwnd = hwnd;
  single->item.index = CHECK_ITEM_AUTOPLAY;
  EXPECT_TRUE(Run(RepairOneItemThread, single));
  EXPECT_TRUE(Run(CheckAllThread, hwnd));
  EXPECT_TRUE(g_reports.empty());
}

TEST(CheckItemStatus, ResultsBecomeStatusesByTheItemsRule) {
  struct Case {
    int item, result, status;
  } cases[] = {
      {CHECK_ITEM_KEY_CONNECT, 5, 1},         {CHECK_ITEM_KEY_CONNECT, 0, 0},
      {CHECK_ITEM_KEY_DRIVER_INSTALL, 1, 1},  {CHECK_ITEM_KEY_DRIVER_INSTALL, 0, 0},
      {CHECK_ITEM_KEY_DRIVER_INSTALL, -1, 2}, {CHECK_ITEM_KEY_DRIVER_INSTALL, -2, 2},
      {CHECK_ITEM_AUTOPLAY, 2, 2},            {CHECK_ITEM_AUTOPLAY, 0, 0},
      {CHECK_ITEM_TIME, 2, 2},                {CHECK_ITEM_TIME, 1, 1},
      {CHECK_ITEM_DNS, 1, 1},                 {CHECK_ITEM_DNS, 0, 2},
      {CHECK_ITEM_DNS, -1, 0},                {CHECK_ITEM_DNS, -2, 0},
      {CHECK_ITEM_REGISTRY, 0, 1},            {CHECK_ITEM_COMPAT_VIEW, -1, 2},
      {CHECK_ITEM_ACTIVEX_FILTER, -1, 1},     {CHECK_ITEM_COUNT, 1, 0},
  };
  // Each item maps its raw result by its own rule: for DNS, 0 gives status 2 and negative results
  // give 0, while for the key driver, negative results give 2.
  for (const Case& c : cases) EXPECT_EQ(CheckItemStatus(c.item, c.result), c.status) << c.item << " " << c.result;
  EXPECT_EQ(RepairItemStatus(CHECK_ITEM_TIME, 2), 2);
  EXPECT_EQ(RepairItemStatus(CHECK_ITEM_AUTOPLAY, 2), 1);
  EXPECT_EQ(RepairItemStatus(CHECK_ITEM_REGISTRY, 0), 1);
  EXPECT_EQ(RepairItemStatus(CHECK_ITEM_ROOT_CERT, 0), 0);
}

}  // namespace
