/*
 * Tests the ICMP checksum, CNetPing and the network item. Every test that needs ICMP sockets is
 * skipped where neither raw nor datagram ones can be opened. The network item reads its probe
 * hosts from a REG_MULTI_SZ value under the tool's key, which SetProbeHosts writes. One test pings
 * from a child process that has a network namespace of its own and no right to raw sockets, and
 * sends its text back to the parent.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "CNetPing.h"
#include "SystemItems.h"
#include "prefix_fixture.h"

namespace {

// Opens and at once closes an ICMP socket of the given type, only to learn whether the environment
// allows that type.
bool SocketAllowed(int type) {
  SOCKET s = socket(AF_INET, type, IPPROTO_ICMP);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}
bool RawSocketsAllowed() { return SocketAllowed(SOCK_RAW); }
// A ping needs a raw ICMP socket or, without one, a datagram one.
bool PingSocketsAllowed() { return RawSocketsAllowed() || SocketAllowed(SOCK_DGRAM); }

// Each host is followed by a NUL and one more NUL ends the list, so {"a","b"} gives "a\0b\0\0",
// and the stored size in bytes counts every NUL.
void SetProbeHosts(std::initializer_list<std::wstring> hosts) {
  std::wstring multiSz;
  for (const auto& host : hosts) multiSz += host + L'\0';
  multiSz += L'\0';
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\VRNQTavrinTool", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"NetworkProbeHosts", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multiSz.data()),
                           static_cast<DWORD>(multiSz.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Bytes 2 and 3 are zeroed so the checksum is summed without its own field, then written back low
// byte first; the odd size 45 covers a trailing single byte.
TEST(IcmpChecksum, PacketWithItsChecksumSumsToZero) {
  for (size_t size : {8u, 45u, 46u}) {
    std::vector<BYTE> packet(size);
    for (size_t i = 0; i < size; ++i) packet[i] = static_cast<BYTE>(i * 37 + 11);
    packet[2] = packet[3] = 0;
    WORD sum = IcmpChecksum(packet.data(), size);
    packet[2] = static_cast<BYTE>(sum);
    packet[3] = static_cast<BYTE>(sum >> 8);
    EXPECT_EQ(IcmpChecksum(packet.data(), size), 0) << size << " bytes";
  }
}

TEST(CNetPing, UnresolvableHostIsNotFound) {
  CNetPing ping;
  std::string text;
  if (!PingSocketsAllowed()) GTEST_SKIP() << "neither raw nor datagram ICMP sockets here";
  EXPECT_EQ(ping.Ping(text, "host.invalid"), 0);
  EXPECT_EQ(text, "Host not found: host.invalid");
}

// Each thread pings through its own CNetPing, one by address and one by name, and both pings must
// succeed while they run at once.
TEST(CNetPing, LoopbackAnswersEvenWhenTwoThreadsPingAtOnce) {
  if (!PingSocketsAllowed()) GTEST_SKIP() << "neither raw nor datagram ICMP sockets here";
  int results[2] = {};
  std::string texts[2];
  std::thread a([&] { results[0] = CNetPing().Ping(texts[0], "127.0.0.1"); });
  std::thread b([&] { results[1] = CNetPing().Ping(texts[1], "localhost"); });
  a.join();
  b.join();
  EXPECT_EQ(results[0], 1) << texts[0];
  EXPECT_EQ(results[1], 1) << texts[1];
  EXPECT_EQ(texts[0], "OK");
}

TEST(CheckNetworkItem, PingsTheProbeHostsInOrder) {
  std::wstring text;
  // Without a NetworkProbeHosts value there is nothing to ping, so the item fails before any
  // socket is opened; that is why this part runs ahead of the skip.
  EXPECT_EQ(CheckNetworkItem(text), 0) << "no setting: nothing to ping";
  EXPECT_EQ(text, L"未连接网络");
  if (!PingSocketsAllowed()) GTEST_SKIP() << "neither raw nor datagram ICMP sockets here";
  // The first host does not resolve, so a pass shows the item goes on to the next host; with two
  // unresolvable hosts it fails.
  SetProbeHosts({L"host.invalid", L"127.0.0.1"});
  EXPECT_EQ(CheckNetworkItem(text), 1);
  EXPECT_EQ(text, L"已连接网络");
  SetProbeHosts({L"host.invalid", L"other.invalid"});
  EXPECT_EQ(CheckNetworkItem(text), 0);
  EXPECT_EQ(text, L"未连接网络");
}

// In a network namespace of its own (loopback up, every group allowed ICMP datagram sockets) and without
// the right to raw sockets, a ping still answers over the datagram socket.
TAVRIN_CHILD(pingWithoutRawSockets) {
  // Exit code 2 means the environment could not be set up, and the parent turns it into a skip; 3
  // means raw sockets were still allowed after the capability was dropped.
  if (unshare(CLONE_NEWNET) != 0) return 2;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  lo.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  if (fd < 0 || ioctl(fd, SIOCSIFFLAGS, &lo) != 0) return 2;
  close(fd);
  // The range covers every group id, so this process may open ICMP datagram sockets whatever its
  // group.
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return 2;
  // The bit of CAP_NET_RAW lies in word CAP_NET_RAW / 32 of the capability data; clearing it in
  // the effective set takes away raw sockets.
  caps[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
  if (syscall(SYS_capset, &header, caps) != 0) return 2;
  if (RawSocketsAllowed()) return 3;
  std::string text;
  int result = CNetPing().Ping(text, "127.0.0.1");
  // The parent expects this text to be "OK".
  tavrin::test::ToParent(text);
  return result == 1 ? 0 : 1;
}

TEST(CNetPing, DatagramSocketWithoutRawSockets) {
  auto child = tavrin::test::StartChild("pingWithoutRawSockets");
  // Takes the child's text, waiting at most 20000, before its exit code is read.
  std::optional<std::string> text = child.Receive(20000);
  int code = child.Wait();
  if (code == 2) GTEST_SKIP() << "no network namespace of our own here";
  EXPECT_EQ(code, 0) << (text ? *text : "no answer");
  EXPECT_EQ(text.value_or(""), "OK");
}

}  // namespace
