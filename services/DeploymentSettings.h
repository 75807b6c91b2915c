// The system's registry key HKLM "SOFTWARE\VRNQTavrinTool" and the deployment settings in it: values that a
// deployer sets. None has a built-in default; a feature whose setting is missing reports its failure and
// sends nothing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

constexpr wchar_t kToolSettingsKey[] = L"SOFTWARE\\VRNQTavrinTool";
// The key lies in the 32-bit registry view (the program is a 32-bit one); every value under it, the user's
// settings, "drivers" and the deployment settings, is read and written through OpenSettingsKey.
constexpr REGSAM kSettingsView = KEY_WOW64_32KEY;

// Opens the key: for reading only, or created when missing with read and write access.
LSTATUS OpenSettingsKey(bool write, HKEY* key);

// A REG_SZ value up to its terminator; empty when missing or of another type.
std::wstring ReadToolSetting(const wchar_t* name);
// The strings of a REG_MULTI_SZ value, empty ones left out; empty when missing or of another type.
std::vector<std::wstring> ReadToolSettingList(const wchar_t* name);

// "HomePage": the firm's home page, opened by the logo.
std::wstring HomePageSetting();
// "NetworkProbeHosts": the hosts the network check pings, first to last.
std::vector<std::wstring> NetworkProbeHosts();
// "TrustedSiteDomains" and "TrustedSiteAddresses": the domains and IPv4 addresses that the browser must
// trust, in order.
std::vector<std::wstring> TrustedSiteDomains();
std::vector<std::wstring> TrustedSiteAddresses();
