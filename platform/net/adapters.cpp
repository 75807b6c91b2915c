// GetAdaptersInfo over sysfs: /sys/class/net/<if>/{ifindex,type,address,ifalias}, "wireless" or "phy80211"
// for a wireless interface; IPv4 addresses from getifaddrs, or from the interface's "ipv4" file in a
// fixture tree.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layer/sysfs.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

// The value sysfs "type" reports for Ethernet-like links, wireless ones among them; any other type
// keeps MIB_IF_TYPE_OTHER.
constexpr int kArphrdEther = 1;

struct Ipv4 {
  std::string address, mask;
};

// One interface as read from its sysfs folder, before it is laid out in the caller's buffer.
struct Adapter {
  std::string name;
  std::string description;
  DWORD index = 0;
  UINT type = MIB_IF_TYPE_OTHER;
  std::vector<BYTE> address;
  std::vector<Ipv4> ipv4;
};

// A missing attribute reads as an empty string, which later parses as index 0, type 0 and no
// hardware address.
std::string ReadLine(const fs::path& file) { return layer::ReadSysfsAttribute(file).value_or(""); }

// "aa:bb:cc:dd:ee:ff" as bytes; empty when it is not such a text or longer than the record holds.
std::vector<BYTE> ParseAddress(const std::string& text) {
  std::vector<BYTE> bytes;
  // Pairs are read every three characters, each two hex digits followed by ':' or the end; a
  // trailing ':' would otherwise pass, since the loop stops before it. "00:1a:2b" gives 00 1A 2B,
  // and "0:1a" fails at the first pair.
  if (!text.empty() && text.back() == ':') return {};
  for (size_t i = 0; i < text.size(); i += 3) {
    if (i + 2 > text.size() || !isxdigit(static_cast<unsigned char>(text[i])) ||
        !isxdigit(static_cast<unsigned char>(text[i + 1])) || (i + 2 < text.size() && text[i + 2] != ':'))
      return {};
    bytes.push_back(static_cast<BYTE>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    // More bytes than Address can hold drop the whole address.
    if (bytes.size() > MAX_ADAPTER_ADDRESS_LENGTH) return {};
  }
  return bytes;
}

std::string Dotted(const sockaddr* address) {
  // A null mask pointer reads as 0.0.0.0.
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (address) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

// The interface's IPv4 addresses in order: lines "<address> <mask>" of a fixture's "ipv4" file, else the
// machine's addresses of the interface of that name.
std::vector<Ipv4> ReadIpv4(const fs::path& dir, const std::string& name) {
  std::vector<Ipv4> list;
  // A fixture file takes precedence, so a test tree can supply addresses; pairs too long for the
  // record's fixed text fields are skipped, because FillIpv4 copies them whole.
  std::ifstream fixture(dir / "ipv4");
  if (fixture) {
    Ipv4 a;
    while (fixture >> a.address >> a.mask)
      if (a.address.size() < sizeof(IP_ADDR_STRING::IpAddress) && a.mask.size() < sizeof(IP_ADDR_STRING::IpMask))
        list.push_back(a);
    return list;
  }
  ifaddrs* all = nullptr;
  // If getifaddrs fails, the adapter is listed without addresses.
  if (getifaddrs(&all) != 0) return list;
  for (ifaddrs* i = all; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && name == i->ifa_name)
      list.push_back({Dotted(i->ifa_addr), Dotted(i->ifa_netmask)});
  freeifaddrs(all);
  return list;
}

void FillIpv4(IP_ADDR_STRING& record, const Ipv4& ipv4) {
  strcpy(record.IpAddress.String, ipv4.address.c_str());
  strcpy(record.IpMask.String, ipv4.mask.c_str());
}

std::vector<Adapter> ListAdapters() {
  // When TAVRIN_NET_SYSFS is set and non-empty, it replaces /sys/class/net as the root; through
  // ec, an unreadable root yields an empty list instead of an exception.
  const char* root = getenv("TAVRIN_NET_SYSFS");
  fs::path dir = root && *root ? root : "/sys/class/net";
  std::vector<Adapter> list;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    Adapter a;
    a.name = e.path().filename().string();
    // Names too long for AdapterName are skipped.
    if (a.name.size() > MAX_ADAPTER_NAME_LENGTH) continue;
    int type = std::atoi(ReadLine(e.path() / "type").c_str());
    if (type == 772) continue;  // loopback
    a.index = static_cast<DWORD>(std::strtoul(ReadLine(e.path() / "ifindex").c_str(), nullptr, 10));
    a.address = ParseAddress(ReadLine(e.path() / "address"));
    bool wireless = fs::exists(e.path() / "wireless", ec) || fs::exists(e.path() / "phy80211", ec);
    if (type == kArphrdEther) a.type = wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    a.description = ReadLine(e.path() / "ifalias");  // the alias an administrator gave it, else its name
    if (a.description.empty()) a.description = a.name;
    a.ipv4 = ReadIpv4(e.path(), a.name);
    list.push_back(std::move(a));
  }
  // Sorting by interface index keeps the chain in the same order from one call to the next.
  std::sort(list.begin(), list.end(), [](const Adapter& x, const Adapter& y) { return x.index < y.index; });
  return list;
}

}  // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, PULONG size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> list = ListAdapters();
  // With no interface except loopback, ERROR_NO_DATA is returned before size is examined.
  if (list.empty()) return ERROR_NO_DATA;
  // The adapter records, then the records of the addresses after each adapter's first.
  size_t more = 0;
  for (const Adapter& a : list) more += a.ipv4.empty() ? 0 : a.ipv4.size() - 1;
  // For example, with two adapters, one holding three addresses and one none, more is 2, so needed
  // is 2 adapter records plus 2 address records.
  ULONG needed = static_cast<ULONG>(list.size() * sizeof(IP_ADAPTER_INFO) + more * sizeof(IP_ADDR_STRING));
  if (!adapterInfo || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  // Zeroing first leaves each Next link null unless it is set below, and leaves the unwritten
  // parts of every text field as terminators.
  memset(adapterInfo, 0, needed);
  // The extra address records begin right after the adapter array; next walks through them across
  // all adapters.
  auto* next = reinterpret_cast<IP_ADDR_STRING*>(adapterInfo + list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    IP_ADAPTER_INFO& info = adapterInfo[i];
    info.Next = i + 1 < list.size() ? &adapterInfo[i + 1] : nullptr;
    info.ComboIndex = list[i].index;
    info.Index = list[i].index;
    strcpy(info.AdapterName, list[i].name.c_str());
    strncpy(info.Description, list[i].description.c_str(), MAX_ADAPTER_DESCRIPTION_LENGTH);
    info.Type = list[i].type;
    info.AddressLength = static_cast<UINT>(list[i].address.size());
    std::copy(list[i].address.begin(), list[i].address.end(), info.Address);
    const std::vector<Ipv4>& ipv4 = list[i].ipv4;
    FillIpv4(info.IpAddressList, ipv4.empty() ? Ipv4{"0.0.0.0", "0.0.0.0"} : ipv4[0]);
    IP_ADDR_STRING* last = &info.IpAddressList;
    for (size_t k = 1; k < ipv4.size(); ++k, ++next) {
      FillIpv4(*next, ipv4[k]);
      last->Next = next;
      last = next;
    }
  }
  return ERROR_SUCCESS;
}
