// The address the voucher page reports, over a fixture network tree: the last address with a mask of the
// adapters, from a list of any length, without the adapters the description rule leaves out.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfVerifyReport.h"
#include "prefix_fixture.h"

namespace {

struct Adapter {
  std::string name;
  std::string description;  // ifalias; empty: the name stands for it
  std::vector<std::string> ipv4;  // "<address> <mask>" lines; none: the machine's interface of that name
};

// An interface of the tree: wired Ethernet. Without ipv4 lines its addresses are those of the machine's
// interface of the same name ("lo" has 127.0.0.1 with the mask 255.0.0.0; a name the machine lacks has none).
void Interface(const std::string& root, const Adapter& a, int index) {
  std::string dir = root + "/" + a.name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ifindex") << index << "\n";
  std::ofstream(dir + "/type") << "1\n";
  std::ofstream(dir + "/address") << "00:1a:2b:3c:4d:5e\n";
  if (!a.description.empty()) std::ofstream(dir + "/ifalias") << a.description << "\n";
  if (!a.ipv4.empty()) {
    std::ofstream out(dir + "/ipv4");
    for (const std::string& line : a.ipv4) out << line << "\n";
  }
}

TEST(GetLocalIpAddress, LastAddressWithAMaskOfTheAdapters) {
  const std::string virtualAdapter = std::string("Adapter ") + kSkippedAdapterDescriptions[0] + " #2";
  const std::string captureAdapter = std::string(kSkippedAdapterDescriptions[1]) + " 1";
  const struct {
    const char* what;
    std::vector<Adapter> adapters;  // in index order
    const char* address;
  } cases[] = {
      {"no adapter", {}, ""},
      {"one adapter with an address", {{"lo", "", {}}}, "127.0.0.1"},
      {"an adapter without an address", {{"absent0", "", {}}}, ""},
      // Several records overflow the first buffer of 648 bytes: the list is read again in full.
      {"a later adapter without an address",
       {{"lo", "", {}}, {"absent0", "", {}}, {"absent1", "", {}}}, "127.0.0.1"},
      {"an earlier adapter without an address",
       {{"absent0", "", {}}, {"absent1", "", {}}, {"lo", "", {}}}, "127.0.0.1"},
      {"the last adapter's address wins",
       {{"eth0", "", {"10.0.0.1 255.0.0.0"}}, {"eth1", "", {"192.168.1.7 255.255.255.0"}}}, "192.168.1.7"},
      {"the last address of an adapter wins",
       {{"eth0", "", {"10.0.0.1 255.0.0.0", "10.0.0.2 255.255.0.0", "10.0.0.3 255.255.255.0"}}}, "10.0.0.3"},
      {"a 0.0.0.0 mask is left out",
       {{"eth0", "", {"10.0.0.1 255.0.0.0", "10.0.0.2 0.0.0.0"}}, {"eth1", "", {"10.0.0.3 0.0.0.0"}}}, "10.0.0.1"},
      {"a virtual adapter is left out",
       {{"eth0", "", {"10.0.0.1 255.0.0.0"}}, {"vmnet8", virtualAdapter, {"192.168.2.1 255.255.255.0"}}},
       "10.0.0.1"},
      {"a capture loopback adapter is left out",
       {{"eth0", "", {"10.0.0.1 255.0.0.0"}}, {"npcap0", captureAdapter, {"10.255.255.1 255.255.255.0"}}},
       "10.0.0.1"},
      {"other descriptions count",
       {{"eth0", "", {"10.0.0.1 255.0.0.0"}}, {"eth1", "Ethernet Adapter", {"10.0.0.9 255.0.0.0"}}}, "10.0.0.9"},
  };
  std::string root = tavrin::test::Prefix() + "/net";
  setenv("TAVRIN_NET_SYSFS", root.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (size_t i = 0; i < c.adapters.size(); ++i) Interface(root, c.adapters[i], static_cast<int>(i) + 2);
    EXPECT_EQ(GetLocalIpAddress(), c.address);
  }
  unsetenv("TAVRIN_NET_SYSFS");
}

}  // namespace
