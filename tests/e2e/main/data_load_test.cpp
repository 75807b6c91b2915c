// The start-up data load, the server lists and the network row against the demo centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "layer/launches.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

const std::vector<std::string> kLoadOrder = {"dnsinfo", "driver", "selectNotice", "getServiceinfo", "help"};
const std::string kNoData = "未获取到任何数据！";
const std::string kLinks = "企业网上银行\n电子凭证查询\n官方网站\n在线客服";
// A broadcast address: the ping is refused at once and nothing leaves the machine.
constexpr char kUnreachable[] = "255.255.255.255", kReachable[] = "127.0.0.1";

// The load actions that arrived from index `from` of the log on.
std::vector<std::string> LoadActions(const DemoCenter& centre, size_t from = 0) {
  std::vector<std::string> all = Actions(centre), load;
  for (size_t i = from; i < all.size(); ++i)
    if (std::find(kLoadOrder.begin(), kLoadOrder.end(), all[i]) != kLoadOrder.end()) load.push_back(all[i]);
  return load;
}

bool Arrived(const DemoCenter& centre, size_t from, const std::vector<std::string>& expected) {
  return LoadActions(centre, from).size() >= expected.size();
}

// One housekeeping tick, handled before the call returns.
void Tick() { ASSERT_EQ(Uictl({"send", kMain, "0x113", "404", "0"}), 0); }

std::string NetRow() { return UictlOut({"text", kMain, "statusbar_net"}); }

bool HelpShowsTopics() {
  std::string help = UictlOut({"list", kMain, "helpTreeView"});
  return help.find("如何安装USB-Key驱动？") != std::string::npos &&
         help.find("USB-Key证书即将过期怎么办？") != std::string::npos;
}

}  // namespace

TEST(DataLoad, OrderOneAtATimeAndListsShown) {
  // Each reply is held back, so an overlapping request would arrive before the earlier reply.
  constexpr double kDelay = 0.4;
  Demo demo({"--delay", "*=400"});
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([&] { return Arrived(demo.Centre(), 0, kLoadOrder); }, 90000)) << p->Output();
  EXPECT_EQ(LoadActions(demo.Centre()), kLoadOrder);
  std::vector<CenterLogLine> log;
  for (const CenterLogLine& l : demo.Centre().Log())
    if (std::find(kLoadOrder.begin(), kLoadOrder.end(), l.name) != kLoadOrder.end()) log.push_back(l);
  for (size_t i = 1; i < log.size(); ++i)
    EXPECT_GE(log[i].seconds - log[i - 1].seconds, kDelay - 0.01) << log[i].name << " came before " << log[i - 1].name
                                                                   << " was answered";
  EXPECT_TRUE(WaitUntil([] { return UictlOut({"list", kMain, "list_link"}) == kLinks; }));
  EXPECT_TRUE(WaitUntil(HelpShowsTopics)) << UictlOut({"list", kMain, "helpTreeView"});
  // The help rows have no names: a topic's title by the rows' class and number, each title followed by its text.
  EXPECT_EQ(UictlOut({"text", kMain, "@TreeNodeUI#2"}), "环境检测失败怎么办？");
  EXPECT_EQ(UictlOut({"text", kMain, "helpTreeView/@TreeNodeUI#0"}), "如何安装USB-Key驱动？");
  // A click on a title does what the user's does: it selects the topic and opens its text, a second one
  // closes the text again.
  const std::string title = "helpTreeView/@TreeNodeUI#0", text = "helpTreeView/@TreeNodeUI#1";
  ASSERT_EQ(Uictl({"click", kMain, "tab_help"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return UictlOut({"find", kMain, title}).find(" 1 1") != std::string::npos; }));
  EXPECT_EQ(UictlOut({"state", kMain, text}).rfind("visible=0", 0), 0u);
  for (const char* shown : {"visible=1", "visible=0"}) {
    ASSERT_EQ(Uictl({"click", kMain, title}), 0);
    EXPECT_TRUE(WaitUntil([&] { return UictlOut({"state", kMain, text}).rfind(shown, 0) == 0; })) << shown;
    EXPECT_NE(UictlOut({"state", kMain, title}).find("selected=1"), std::string::npos);
  }
}

// One program run per case, each its own test: a loaded machine keeps each well inside the time bound.
class FailedReplies : public testing::TestWithParam<const char*> {};

TEST_P(FailedReplies, LeavePlaceholdersAndTheLoadGoesOn) {
  Demo demo;
  demo.Centre().SetSwitches(std::string(GetParam()) + "\n");
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([&] { return Arrived(demo.Centre(), 0, kLoadOrder); }, 90000)) << p->Output();
  EXPECT_EQ(LoadActions(demo.Centre()), kLoadOrder);
  // The last reply (help) has been handled once its placeholder is there.
  EXPECT_TRUE(WaitUntil([] { return UictlOut({"list", kMain, "helpTreeView"}) == kNoData; }));
  EXPECT_EQ(UictlOut({"list", kMain, "list_link"}), kNoData);
  CloseMain(*p);
}

INSTANTIATE_TEST_SUITE_P(DataLoad, FailedReplies,
                         testing::Values("fail *=500", "garble *", "empty *", "reset *", "cut *=10"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string switches = info.param;
                           return switches.substr(0, switches.find(' '));  // the switch's kind
                         });

// Down at start, up at the third tick: the row changes and the load runs again from the driver list;
// replies that now fail keep the lists of the first load.
TEST(DataLoad, NetworkBackRestartsTheLoadAndKeepsGoodLists) {
  Demo demo;
  demo.SetProbeHosts(kUnreachable);
  auto p = demo.StartMain();
  // The row is empty until the start-up check reports.
  EXPECT_TRUE(WaitUntil([] { return NetRow() == "网络未连接"; })) << NetRow();
  ASSERT_TRUE(WaitUntil([&] { return Arrived(demo.Centre(), 0, kLoadOrder); }, 90000)) << p->Output();
  ASSERT_TRUE(WaitUntil(HelpShowsTopics));
  ASSERT_EQ(UictlOut({"list", kMain, "list_link"}), kLinks);

  demo.Centre().SetSwitches("fail driver=500\ngarble getServiceinfo\n");
  size_t from = Actions(demo.Centre()).size();
  demo.SetProbeHosts(kReachable);
  Tick();
  Tick();
  EXPECT_EQ(NetRow(), "网络未连接");
  Tick();
  EXPECT_EQ(NetRow(), "网络已连接");
  const std::vector<std::string> again(kLoadOrder.begin() + 1, kLoadOrder.end());
  ASSERT_TRUE(WaitUntil([&] { return Arrived(demo.Centre(), from, again); }, 90000)) << p->Output();
  EXPECT_EQ(LoadActions(demo.Centre(), from), again);
  // "help" is asked only after the garbled link reply was handled: the first load's links stay.
  EXPECT_EQ(UictlOut({"list", kMain, "list_link"}), kLinks);
  EXPECT_TRUE(HelpShowsTopics());
}

// Ticks 1 to 9 with the probe host switched: only ticks 3 and 9 check the network (6 is the update
// minute). The real 10 s timer is off in these tests: every tick is one of the test's.
TEST(DataLoad, HousekeepingTicks) {
  Demo demo;
  demo.SetProbeHosts(kUnreachable);
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([] { return NetRow() == "网络未连接"; })) << NetRow();
  demo.SetProbeHosts(kReachable);
  const struct {
    int tick;
    const char* row;
    const char* hostsAfter;
  } ticks[] = {{1, "网络未连接", nullptr}, {2, "网络未连接", nullptr}, {3, "网络已连接", kUnreachable},
               {4, "网络已连接", nullptr}, {5, "网络已连接", nullptr}, {6, "网络已连接", nullptr},
               {7, "网络已连接", nullptr}, {8, "网络已连接", nullptr}, {9, "网络未连接", nullptr}};
  for (const auto& t : ticks) {
    SCOPED_TRACE("tick " + std::to_string(t.tick));
    Tick();
    EXPECT_EQ(NetRow(), t.row);
    if (t.hostsAfter) demo.SetProbeHosts(t.hostsAfter);
  }
}

// A link row and the logo (its address the HomePage setting) open their address only when it is a plain
// http(s) URL (one program run per case).
struct LinkCase {
  const char* url;
  bool opened;
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << '"' << c.url << '"'; }
class LinkClick : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkClick, LaunchesOnlyWebAddresses) {
  const LinkCase& c = GetParam();
  std::string data = tavrin::test::Prefix() + "/data";
  std::filesystem::copy(DemoCenter::Fixtures(), data, std::filesystem::copy_options::recursive);
  std::string json = c.url;  // backslashes escaped for the reply
  for (size_t at = json.find('\\'); at != std::string::npos; at = json.find('\\', at + 2)) json.insert(at, 1, '\\');
  WriteWholeFile(data + "/actions/getServiceinfo.json", "{\"data\":[{\"name\":\"row\",\"url\":\"" + json + "\"}]}");
  Demo demo({"--data", data});
  ASSERT_EQ(Reg({"add", kSettingsKey, "/v", "HomePage", "/t", "REG_SZ", "/d", c.url, "/reg:32", "/f"}), 0);
  // A document that the shell would open, named by a case.
  WriteWholeFile(tavrin::test::Prefix() + "/drive_c/invoice.txt", "not a page");
  size_t before = layer::ReadLaunches().size();
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([] { return UictlOut({"list", kMain, "list_link"}) == "row"; })) << p->Output();
  ASSERT_EQ(Uictl({"click", kMain, "tab_link"}), 0);
  ASSERT_EQ(Uictl({"click", kMain, "linklist_title"}), 0);
  ASSERT_EQ(Uictl({"click", kMain, "UILogo"}), 0);
  // The clicks run after uictl's answer; a message sent next is handled after them.
  ASSERT_EQ(Uictl({"send", kMain, "0", "0", "0"}), 0);
  auto launches = layer::ReadLaunches();
  ASSERT_EQ(launches.size(), before + (c.opened ? 2 : 0));
  for (size_t i = before; i < launches.size(); ++i)
    EXPECT_EQ(launches[i].target, std::wstring(c.url, c.url + strlen(c.url)));
  CloseMain(*p);
}

INSTANTIATE_TEST_SUITE_P(DataLoad, LinkClick,
                         testing::Values(LinkCase{"https://127.0.0.1/a", true}, LinkCase{"HTTP://127.0.0.1/b", true},
                                         LinkCase{"file:///etc/passwd", false}, LinkCase{"javascript:alert(1)", false},
                                         LinkCase{"ftp://127.0.0.1/c", false}, LinkCase{"https://127.0.0.1/a b", false},
                                         LinkCase{"C:\\invoice.txt", false}, LinkCase{"", false}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::to_string(info.index); });

// Long and many entries: every valid link is a row, an element with a number is dropped, and the help text
// is wrapped without losing a character.
TEST(DataLoad, LongAndManyEntries) {
  std::string data = tavrin::test::Prefix() + "/data";
  std::filesystem::copy(DemoCenter::Fixtures(), data, std::filesystem::copy_options::recursive);
  std::string links = "{\"data\":[", expected;
  for (int i = 0; i < 60; ++i) {
    links += "{\"name\":\"link " + std::to_string(i) + "\",\"url\":\"https://127.0.0.1/" + std::to_string(i) + "\"},";
    expected += "link " + std::to_string(i) + "\n";
  }
  std::string longName(3000, 'n');
  links += "{\"name\":\"" + longName + "\",\"url\":\"https://127.0.0.1/long\"},{\"name\":\"number\",\"url\":7}]}";
  expected += longName;
  WriteWholeFile(data + "/actions/getServiceinfo.json", links);
  std::string title, content;
  for (int i = 0; i < 100; ++i) title += "题";
  for (int i = 0; i < 3000; ++i) content += "检测";
  WriteWholeFile(data + "/actions/help.json",
                 "{\"data\":[{\"title\":\"" + title + "\",\"content\":\"" + content + "\"}]}");

  Demo demo({"--data", data});
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([&] { return UictlOut({"list", kMain, "list_link"}) == expected; })) << p->Output();
  std::string help;
  ASSERT_TRUE(WaitUntil([&] {
    help = UictlOut({"list", kMain, "helpTreeView"});
    return help.find(title) != std::string::npos;
  }));
  size_t count = 0;
  for (size_t at = help.find("检"); at != std::string::npos; at = help.find("检", at + 1)) ++count;
  EXPECT_EQ(count, 3000u);
  EXPECT_TRUE(p->Alive());
  CloseMain(*p);
}
