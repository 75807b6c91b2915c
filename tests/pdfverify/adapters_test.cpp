// The address the voucher page reports: an IPv4 address of an adapter, never the loopback one.
#include <windows.h>

#include <arpa/inet.h>

#include <string>

#include <gtest/gtest.h>

#include "PdfVerifyReport.h"

namespace {

TEST(GetLocalIpAddress, IsAnIpv4AddressOfAnAdapterOrEmpty) {
  std::string address = GetLocalIpAddress();
  if (address.empty()) return;
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(address.rfind("127.", 0), 0u);
}

}  // namespace
