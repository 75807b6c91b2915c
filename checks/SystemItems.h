// Check items on the system and the network. Each takes the item's result text, overwrites it and returns
// the verdict.
#pragma once

#include <string>

// 1 when one of the NetworkProbeHosts answered a ping ("已连接网络"), else 0 ("未连接网络").
int CheckNetworkItem(std::wstring& text);
