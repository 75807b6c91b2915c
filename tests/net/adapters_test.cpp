// GetAdaptersInfo over a sysfs fixture: the size protocol, index order, loopback left out, wireless and
// other interfaces told from wired Ethernet, addresses of any length up to the record's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "iphlpapi.h"
#include "prefix_fixture.h"

namespace {

// Writes one interface directory of the fixture tree: its ifindex, type and address files, plus an
// empty wireless subfolder, which the first test's expectations show turns a type-1 interface into
// IF_TYPE_IEEE80211.
void Interface(const std::string& root, const std::string& name, int index, int type, const std::string& address,
               bool wireless = false) {
  std::string dir = root + "/" + name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ifindex") << index << "\n";
  std::ofstream(dir + "/type") << type << "\n";
  std::ofstream(dir + "/address") << address << "\n";
  if (wireless) std::filesystem::create_directories(dir + "/wireless");
}

TEST(Adapters, ListInIndexOrderWithTypesAndAddresses) {
  std::string root = tavrin::test::Prefix() + "/net";
  // lo is the one interface of the five missing from the expected list, so four records are
  // counted.
  Interface(root, "lo", 1, 772, "00:00:00:00:00:00");
  Interface(root, "wlan0", 2, 1, "aa:bb:cc:dd:ee:ff", true);
  Interface(root, "eth1", 4, 1, "00:1a:2b:3c:4d:5e");
  // An empty address file gives AddressLength 0; a malformed one such as bad0's "00:11:" gives no
  // address either, but the adapter stays listed.
  Interface(root, "tun0", 3, 65534, "");
  Interface(root, "bad0", 5, 1, "00:11:");
  setenv("TAVRIN_NET_SYSFS", root.c_str(), 1);

  // 648 bytes are too small for four records: the call fails with ERROR_BUFFER_OVERFLOW and writes
  // the needed size back into size.
  ULONG size = 648;
  std::vector<unsigned char> small(size);
  ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(small.data()), &size), ERROR_BUFFER_OVERFLOW);
  ASSERT_EQ(size, 4 * sizeof(IP_ADAPTER_INFO));
  // A null size pointer gives ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::vector<IP_ADAPTER_INFO> buffer(4);
  ASSERT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<DWORD>(ERROR_SUCCESS));
  // Expected in ifindex order 2, 3, 4, 5, not in the order the directories were created.
  const struct {
    const char* name;
    UINT type;
    std::vector<BYTE> address;
  } expected[] = {{"wlan0", IF_TYPE_IEEE80211, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
                  {"tun0", MIB_IF_TYPE_OTHER, {}},
                  {"eth1", MIB_IF_TYPE_ETHERNET, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                  {"bad0", MIB_IF_TYPE_ETHERNET, {}}};
  const IP_ADAPTER_INFO* a = buffer.data();
  for (const auto& e : expected) {
    ASSERT_NE(a, nullptr) << e.name;
    EXPECT_STREQ(a->AdapterName, e.name);
    EXPECT_EQ(a->Type, e.type) << e.name;
    EXPECT_EQ(std::vector<BYTE>(a->Address, a->Address + a->AddressLength), e.address) << e.name;
    EXPECT_STREQ(a->IpAddressList.IpAddress.String, "0.0.0.0") << e.name;
    a = a->Next;
  }
  EXPECT_EQ(a, nullptr);

  // An emptied tree gives ERROR_NO_DATA even with a buffer large enough for four records.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  EXPECT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<DWORD>(ERROR_NO_DATA));
  // Unset so later tests don't read this fixture tree.
  unsetenv("TAVRIN_NET_SYSFS");
}

// A fixture's alias and addresses: the description, and every address after the first in a record of its
// own, which the size asked for counts.
TEST(Adapters, DescriptionAndEveryAddressOfAFixture) {
  std::string root = tavrin::test::Prefix() + "/net";
  Interface(root, "eth0", 2, 1, "00:1a:2b:3c:4d:5e");
  std::ofstream(root + "/eth0/ifalias") << "Office LAN\n";
  std::ofstream(root + "/eth0/ipv4") << "10.0.0.1 255.0.0.0\n10.0.0.2 255.255.0.0\n10.0.0.3 0.0.0.0\n";
  Interface(root, "eth1", 3, 1, "0a:0b:0c:0d:0e:0f");
  std::ofstream(root + "/eth1/ipv4") << "192.168.1.7 255.255.255.0\n";
  setenv("TAVRIN_NET_SYSFS", root.c_str(), 1);

  ULONG size = 0;
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
  // Worked size: eth0's first address sits in its record's own IpAddressList and its other two
  // need IP_ADDR_STRING records of their own; eth1's single address needs none, so 2 records plus
  // 2 strings.
  ASSERT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO) + 2 * sizeof(IP_ADDR_STRING));
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
  ASSERT_EQ(GetAdaptersInfo(list, &size), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_STREQ(list->Description, "Office LAN");
  std::vector<std::string> addresses;
  for (const IP_ADDR_STRING* ip = &list->IpAddressList; ip; ip = ip->Next)
    addresses.push_back(std::string(ip->IpAddress.String) + " " + ip->IpMask.String);
  EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.1 255.0.0.0", "10.0.0.2 255.255.0.0", "10.0.0.3 0.0.0.0"}));
  ASSERT_NE(list->Next, nullptr);
  EXPECT_STREQ(list->Next->Description, "eth1") << "no alias: the name";
  EXPECT_STREQ(list->Next->IpAddressList.IpAddress.String, "192.168.1.7");
  // A single address leaves the list with no Next.
  EXPECT_EQ(list->Next->IpAddressList.Next, nullptr);
  unsetenv("TAVRIN_NET_SYSFS");
}

}  // namespace
