// The usage report's pieces and the browser helpers of the main window: the network adapter's address,
// the report's form body, the browser's tab-process setting, and the closing of open browser windows.
#pragma once

#include <windows.h>

#include <string>

// The first wired Ethernet adapter with a six-byte address as "%02X-%02X-%02X-%02X-%02X-%02X"; false,
// with the output left as it was, when there is none.
bool GetMacAddress(std::string& output);

// "macaddress=..&browserversion=..&systemversion=..&certinfo=..", each value percent-encoded as UTF-8;
// an empty value leaves nothing behind its "=".
std::string UsageReportBody(const std::string& macAddress, const std::wstring& browserVersion,
                            const std::wstring& systemVersion, const std::wstring& certName);

// On 64-bit Windows: "TabProcGrowth" = 1 in the browser's policy and main keys (64-bit view) and in its
// main key of the program's own view. Keys that cannot be opened are skipped.
void SetIeTabProcGrowth();

// Thread procedure: asks every open browser window of the shell to quit, last first. Returns 0.
DWORD WINAPI CloseIeWindowsThread(LPVOID unused);
