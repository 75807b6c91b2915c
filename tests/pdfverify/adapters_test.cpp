// The layer's adapter list: the sizes it asks for, loopback left out, and the address the page takes.
#include <windows.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfVerifyReport.h"

namespace {

TEST(GetAdaptersInfo, AsksForTheSizeItNeedsAndLeavesOutLoopback) {
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  ULONG rc = GetAdaptersInfo(nullptr, &size);
  if (rc == ERROR_NO_DATA) GTEST_SKIP() << "no adapter but loopback here";
  ASSERT_EQ(rc, static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  ASSERT_GE(size, sizeof(IP_ADAPTER_INFO));
  // One byte short is refused without a write; the size asked for is enough.
  std::vector<unsigned char> block(size + 16, 0xCC);
  ULONG shorter = size - 1;
  EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block.data()), &shorter),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(shorter, size);
  EXPECT_EQ(block[0], 0xCC);
  ULONG exact = size;
  ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block.data()), &exact), static_cast<ULONG>(ERROR_SUCCESS));
  EXPECT_EQ(block[size], 0xCC);  // nothing past the size

  std::vector<std::string> listed;
  for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(block.data()); a; a = a->Next) {
    listed.push_back(a->AdapterName);
    EXPECT_STREQ(a->Description, a->AdapterName);
    for (const IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next) {
      in_addr parsed{};
      EXPECT_EQ(inet_pton(AF_INET, ip->IpAddress.String, &parsed), 1) << ip->IpAddress.String;
      EXPECT_EQ(inet_pton(AF_INET, ip->IpMask.String, &parsed), 1) << ip->IpMask.String;
    }
  }
  // Every interface of getifaddrs but the loopback ones, once each.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  std::vector<std::string> expected;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    bool seen = false;
    for (const auto& e : expected) seen = seen || e == a->ifa_name;
    if (!seen) expected.push_back(a->ifa_name);
  }
  freeifaddrs(list);
  EXPECT_EQ(listed, expected);
}

TEST(GetLocalIpAddress, IsAnIpv4AddressOfAnAdapterOrEmpty) {
  std::string address = GetLocalIpAddress();
  if (address.empty()) return;
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(address.rfind("127.", 0), 0u);
}

}  // namespace
