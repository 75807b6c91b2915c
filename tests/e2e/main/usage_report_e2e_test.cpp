// The usage report against the real program and the demo centre: sent once per installation, also when
// the centre fails it, and again at the next start when the flag could not be stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AppSettings.h"
#include "layer/registry.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"
#include "windows.h"

using namespace e2e;

namespace {

size_t Count(const DemoCenter& centre, const std::string& action) {
  size_t n = 0;
  for (const std::string& a : Actions(centre)) n += a == action;
  return n;
}

// A wireless adapter before the wired one, for the program's adapter list.
void Adapters() {
  std::string root = tavrin::test::Prefix() + "/net";
  const struct {
    const char* name;
    int index;
    const char* address;
    bool wireless;
  } adapters[] = {{"wlan0", 2, "aa:bb:cc:dd:ee:ff", true}, {"eth0", 3, "00:1a:2b:3c:4d:5e", false}};
  for (const auto& a : adapters) {
    std::string dir = root + "/" + a.name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/ifindex") << a.index << "\n";
    std::ofstream(dir + "/type") << "1\n";
    std::ofstream(dir + "/address") << a.address << "\n";
    if (a.wireless) std::filesystem::create_directories(dir + "/wireless");
  }
  setenv("TAVRIN_NET_SYSFS", root.c_str(), 1);
}

bool InfoFlagStored() {
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value;
  bool ok = OpenSettingsKey(false, &key) == ERROR_SUCCESS &&
            RegQueryValueExW(key, kInfoFlagValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) ==
                ERROR_SUCCESS && value == 1;
  if (key) RegCloseKey(key);
  return ok;
}

// Starts the program with the network down, lets the load run, then brings the network back: the load
// runs again from the driver list. A report started by the first load is on the wire before that.
void StartAndReload(Demo& demo) {
  demo.SetProbeHosts("255.255.255.255");
  size_t drivers = Count(demo.Centre(), "driver");
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([&] { return Count(demo.Centre(), "help") > 0 && Count(demo.Centre(), "driver") > drivers; },
                        90000));
  ASSERT_TRUE(WaitUntil([] { return UictlOut({"list", kMain, "helpTreeView"}).find("USB") != std::string::npos; }));
  demo.SetProbeHosts("127.0.0.1");
  // Every third tick pings; a ping that a loaded machine answers too late is tried again on the next one.
  bool reloaded = false;
  for (int round = 0; round < 6 && !reloaded; ++round) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Uictl({"send", kMain, "0x113", "404", "0"}), 0);
    reloaded = WaitUntil([&] { return Count(demo.Centre(), "driver") > drivers + 1; }, 15000);
  }
  ASSERT_TRUE(reloaded) << p->Output();
  CloseMain(*p);
}

}  // namespace

// The centre's switches for its reply to the report; one program run of two starts per reply.
class UsageReportSentOnce : public testing::TestWithParam<const char*> {};

TEST_P(UsageReportSentOnce, AcrossTwoStartsWhateverTheReply) {
  Adapters();
  Demo demo;
  demo.Centre().SetSwitches(GetParam());
  StartAndReload(demo);
  ASSERT_EQ(Count(demo.Centre(), "dataRecord"), 1u);
  for (const CenterLogLine& l : demo.Centre().Log()) {
    if (l.name != "dataRecord") continue;
    EXPECT_EQ(l.method, "POST");
    EXPECT_EQ(l.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(l.body.rfind("macaddress=00-1A-2B-3C-4D-5E&browserversion=", 0), 0u) << l.body;
    EXPECT_NE(l.body.find("&systemversion="), std::string::npos) << l.body;
    EXPECT_EQ(l.body.substr(l.body.size() - 10), "&certinfo=") << "no key attached: " << l.body;
  }
  EXPECT_TRUE(InfoFlagStored());
  StartAndReload(demo);
  EXPECT_EQ(Count(demo.Centre(), "dataRecord"), 1u);
  unsetenv("TAVRIN_NET_SYSFS");
}

INSTANTIATE_TEST_SUITE_P(UsageReportE2e, UsageReportSentOnce, testing::Values("", "fail dataRecord=500\n"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "Failed" : "Answered");
                         });

TEST(UsageReportE2e, SentAgainWhenTheFlagCannotBeStored) {
  Demo demo;
  HKEY key = nullptr;
  ASSERT_EQ(OpenSettingsKey(true, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, kToolSettingsKey, kSettingsView, true), ERROR_SUCCESS);
  for (size_t start = 1; start <= 2; ++start) {
    auto p = demo.StartMain();
    ASSERT_TRUE(WaitUntil([&] { return Count(demo.Centre(), "dataRecord") == start; }, 90000)) << p->Output();
    CloseMain(*p);
  }
  EXPECT_FALSE(InfoFlagStored());
}
