// The address the voucher page reports, over a fixture network tree: the last address with a mask of the
// adapters, from a list of any length.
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

// An interface of the tree: wired Ethernet. Its IPv4 address is the one of the machine's interface of the
// same name ("lo" has 127.0.0.1 with the mask 255.0.0.0; a name the machine lacks has none).
void Interface(const std::string& root, const std::string& name, int index) {
  std::string dir = root + "/" + name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ifindex") << index << "\n";
  std::ofstream(dir + "/type") << "1\n";
  std::ofstream(dir + "/address") << "00:1a:2b:3c:4d:5e\n";
}

TEST(GetLocalIpAddress, LastAddressWithAMaskOfTheAdapters) {
  const struct {
    const char* what;
    std::vector<std::string> names;  // in index order
    const char* address;
  } cases[] = {
      {"no adapter", {}, ""},
      {"one adapter with an address", {"lo"}, "127.0.0.1"},
      {"an adapter without an address", {"absent0"}, ""},
      // Several records overflow the first buffer of 648 bytes: the list is read again in full.
      {"a later adapter without an address", {"lo", "absent0", "absent1"}, "127.0.0.1"},
      {"an earlier adapter without an address", {"absent0", "absent1", "lo"}, "127.0.0.1"},
  };
  std::string root = tavrin::test::Prefix() + "/net";
  setenv("TAVRIN_NET_SYSFS", root.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (size_t i = 0; i < c.names.size(); ++i) Interface(root, c.names[i], static_cast<int>(i) + 2);
    EXPECT_EQ(GetLocalIpAddress(), c.address);
  }
  unsetenv("TAVRIN_NET_SYSFS");
}

}  // namespace
