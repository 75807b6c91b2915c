// The deployment settings of the system: values under HKLM "SOFTWARE\VRNQTavrinTool" that a deployer sets.
// None has a built-in default; a feature whose setting is missing reports its failure and sends nothing.
#pragma once

#include <string>
#include <vector>

constexpr wchar_t kToolSettingsKey[] = L"SOFTWARE\\VRNQTavrinTool";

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
