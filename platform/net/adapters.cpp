// GetAdaptersInfo over getifaddrs: one adapter per interface in the order first listed, loopback left out.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/error.h"
#include "win/iphlp.h"

namespace {

struct Adapter {
  std::string name;
  std::vector<std::pair<std::string, std::string>> addresses;  // address, mask
  BYTE mac[6] = {};
  bool hasMac = false;
};

void CopyText(char* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), text.size() < size ? text.size() : size - 1);
}

std::string Dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (address && address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

std::vector<Adapter> ListAdapters() {
  std::vector<Adapter> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    Adapter* adapter = nullptr;
    for (Adapter& known : adapters)
      if (known.name == a->ifa_name) adapter = &known;
    if (!adapter) {
      adapters.push_back({a->ifa_name, {}, {}, false});
      adapter = &adapters.back();
    }
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      adapter->addresses.emplace_back(Dotted(a->ifa_addr), Dotted(a->ifa_netmask));
    } else if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      if (link->sll_halen == 6) {
        std::memcpy(adapter->mac, link->sll_addr, 6);
        adapter->hasMac = true;
      }
    }
  }
  freeifaddrs(list);
  for (Adapter& adapter : adapters)
    if (adapter.addresses.empty()) adapter.addresses.emplace_back("0.0.0.0", "0.0.0.0");
  return adapters;
}

void Fill(IP_ADDR_STRING& node, const std::pair<std::string, std::string>& address) {
  std::memset(&node, 0, sizeof node);
  CopyText(node.IpAddress.String, sizeof node.IpAddress.String, address.first);
  CopyText(node.IpMask.String, sizeof node.IpMask.String, address.second);
}

}  // namespace

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO info, ULONG* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> adapters = ListAdapters();
  if (adapters.empty()) return ERROR_NO_DATA;
  size_t extra = 0;
  for (const Adapter& a : adapters) extra += a.addresses.size() - 1;
  size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
  if (!info || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(info, 0, needed);
  auto* more = reinterpret_cast<IP_ADDR_STRING*>(info + adapters.size());
  for (size_t i = 0; i < adapters.size(); i++) {
    const Adapter& a = adapters[i];
    IP_ADAPTER_INFO& out = info[i];
    out.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
    out.Index = out.ComboIndex = if_nametoindex(a.name.c_str());
    CopyText(out.AdapterName, sizeof out.AdapterName, a.name);
    CopyText(out.Description, sizeof out.Description, a.name);
    out.Type = MIB_IF_TYPE_ETHERNET;
    if (a.hasMac) {
      out.AddressLength = 6;
      std::memcpy(out.Address, a.mac, 6);
    }
    Fill(out.IpAddressList, a.addresses[0]);
    IP_ADDR_STRING* last = &out.IpAddressList;
    for (size_t k = 1; k < a.addresses.size(); k++) {
      Fill(*more, a.addresses[k]);
      last->Next = more;
      last = more++;
    }
    Fill(out.GatewayList, {"0.0.0.0", "0.0.0.0"});
    Fill(out.DhcpServer, {"", ""});
  }
  return ERROR_SUCCESS;
}
