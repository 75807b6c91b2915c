#include "SystemItems.h"

#include "CNetPing.h"
#include "DeploymentSettings.h"
#include "Utils.h"

int CheckNetworkItem(std::wstring& text) {
  CNetPing ping;
  std::string outcome;
  // Without the setting there is nothing to ping: the network counts as not connected.
  std::vector<std::wstring> hosts = NetworkProbeHosts();
  for (size_t i = 0; i < hosts.size() && i < 2; ++i) {
    if (ping.Ping(outcome, WideToAnsi(hosts[i]))) {
      text = L"已连接网络";
      return 1;
    }
  }
  text = L"未连接网络";
  return 0;
}
