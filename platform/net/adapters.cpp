// GetAdaptersInfo over sysfs: /sys/class/net/<if>/{ifindex,type,address}, "wireless" or "phy80211" for a
// wireless interface; IPv4 addresses from getifaddrs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "layer/sysfs.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

constexpr int kArphrdEther = 1;

struct Adapter {
  std::string name;
  DWORD index = 0;
  UINT type = MIB_IF_TYPE_OTHER;
  std::vector<BYTE> address;
};

std::string ReadLine(const fs::path& file) { return layer::ReadSysfsAttribute(file).value_or(""); }

// "aa:bb:cc:dd:ee:ff" as bytes; empty when it is not such a text or longer than the record holds.
std::vector<BYTE> ParseAddress(const std::string& text) {
  std::vector<BYTE> bytes;
  if (!text.empty() && text.back() == ':') return {};
  for (size_t i = 0; i < text.size(); i += 3) {
    if (i + 2 > text.size() || !isxdigit(static_cast<unsigned char>(text[i])) ||
        !isxdigit(static_cast<unsigned char>(text[i + 1])) || (i + 2 < text.size() && text[i + 2] != ':'))
      return {};
    bytes.push_back(static_cast<BYTE>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    if (bytes.size() > MAX_ADAPTER_ADDRESS_LENGTH) return {};
  }
  return bytes;
}

std::vector<Adapter> ListAdapters() {
  const char* root = getenv("TAVRIN_NET_SYSFS");
  fs::path dir = root && *root ? root : "/sys/class/net";
  std::vector<Adapter> list;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    Adapter a;
    a.name = e.path().filename().string();
    if (a.name.size() > MAX_ADAPTER_NAME_LENGTH) continue;
    int type = std::atoi(ReadLine(e.path() / "type").c_str());
    if (type == 772) continue;  // loopback
    a.index = static_cast<DWORD>(std::strtoul(ReadLine(e.path() / "ifindex").c_str(), nullptr, 10));
    a.address = ParseAddress(ReadLine(e.path() / "address"));
    bool wireless = fs::exists(e.path() / "wireless", ec) || fs::exists(e.path() / "phy80211", ec);
    if (type == kArphrdEther) a.type = wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    list.push_back(std::move(a));
  }
  std::sort(list.begin(), list.end(), [](const Adapter& x, const Adapter& y) { return x.index < y.index; });
  return list;
}

void FillIpv4(IP_ADAPTER_INFO& info, const std::string& name) {
  strcpy(info.IpAddressList.IpAddress.String, "0.0.0.0");
  strcpy(info.IpAddressList.IpMask.String, "0.0.0.0");
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return;
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || name != i->ifa_name) continue;
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, info.IpAddressList.IpAddress.String,
              sizeof info.IpAddressList.IpAddress.String);
    if (i->ifa_netmask)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr,
                info.IpAddressList.IpMask.String, sizeof info.IpAddressList.IpMask.String);
    break;
  }
  freeifaddrs(all);
}

}  // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, PULONG size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> list = ListAdapters();
  if (list.empty()) return ERROR_NO_DATA;
  ULONG needed = static_cast<ULONG>(list.size() * sizeof(IP_ADAPTER_INFO));
  if (!adapterInfo || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  memset(adapterInfo, 0, needed);
  for (size_t i = 0; i < list.size(); ++i) {
    IP_ADAPTER_INFO& info = adapterInfo[i];
    info.Next = i + 1 < list.size() ? &adapterInfo[i + 1] : nullptr;
    info.ComboIndex = list[i].index;
    info.Index = list[i].index;
    strcpy(info.AdapterName, list[i].name.c_str());
    strncpy(info.Description, list[i].name.c_str(), MAX_ADAPTER_DESCRIPTION_LENGTH);
    info.Type = list[i].type;
    info.AddressLength = static_cast<UINT>(list[i].address.size());
    std::copy(list[i].address.begin(), list[i].address.end(), info.Address);
    FillIpv4(info, list[i].name);
  }
  return ERROR_SUCCESS;
}
