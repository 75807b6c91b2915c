// The USB-key and driver items (0-3) and the browser-process test of the IE rule. The key items are
// stand-ins until the key inventory lands: they report that nothing was checked or repaired.
#pragma once

#include <string>

// Whether an "iexplore.exe" process runs.
bool IsIeRunning();

int CheckKeyConnectItem(std::wstring& text);
int CheckKeyCertStatusItem(std::wstring& text);
int CheckKeyDriverInstallItem(std::wstring& text);
int CheckKeyDriverStatusItem(std::wstring& text);
int RepairKeyDriverInstallItem(std::wstring& text);
int RepairAllKeyDriverStatus(std::wstring& text);
int RepairKeyDriverStatusItem(int toolIndex, std::wstring& text);
int InstallKeyDriver(std::wstring& text, int toolIndex, int mode);
