// Check items on the system and the network (Windows and browser version, network, autoplay, local time,
// DNS) and the repairs of autoplay and time. Each takes the item's result text, overwrites it and returns
// the verdict.
#pragma once

#include <string>
#include <vector>

constexpr int TIME_TOLERANCE_MINUTES = 5;
constexpr unsigned NO_DRIVE_TYPE_AUTORUN_FIX = 145;  // 0x91

// 1 Windows 7 or 10 workstation, else 0.
int CheckOsVersionItem(std::wstring& text);
// 1 Internet Explorer 10 or 11, else 0.
int CheckIeVersionItem(std::wstring& text);
// 1 when one of the NetworkProbeHosts answered a ping ("已连接网络"), else 0 ("未连接网络").
int CheckNetworkItem(std::wstring& text);
// The same with the hosts read beforehand.
int CheckNetworkHosts(const std::vector<std::wstring>& hosts, std::wstring& text);
// 1 autoplay on, 0 off or not decidable.
int CheckAutoPlayItem(std::wstring& text);
int RepairAutoPlayItem(std::wstring& text);
// Against the interface centre's "timeinfo": 1 within the tolerance, 0 outside, 2 no server time.
int CheckTimeDiffItem(std::wstring& text);
// 1 clock set to the server's time, 0 failed, 2 no server time.
int RepairTimeItem(std::wstring& text);
// Against the DNS reference list: 1 every host matched, 0 some, -1 none, -2 no list.
int CheckDnsItem(std::wstring& text);
