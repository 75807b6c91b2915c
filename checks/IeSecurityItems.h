// Check items on Internet Explorer's security settings, with their repairs: the Internet zone's default
// level, the firm's trusted sites, the TLS versions, three URL actions of the trusted zone, the script
// time-out patch, the trusted zone's ActiveX settings and ActiveX filtering. Each takes the item's result
// text, overwrites it and returns 1 (passed or done) or 0.
#pragma once

#include <string>

constexpr unsigned SECURE_PROTOCOLS_WANTED = 2688;  // TLS 1.0 0x80 + TLS 1.1 0x200 + TLS 1.2 0x800
constexpr int IDR_SCRIPT_PATCH_MSI = 134;

int CheckDefaultSecurityLevelItem(std::wstring& text);
int RepairDefaultSecurityLevelItem(std::wstring& text);
int CheckTrustedSitesItem(std::wstring& text);
int RepairTrustedSitesItem(std::wstring& text);
int CheckSecureProtocolsItem(std::wstring& text);
int RepairSecureProtocolsItem(std::wstring& text);
int CheckMixedContentItem(std::wstring& text);
int RepairMixedContentItem(std::wstring& text);
int CheckCrossDomainDataItem(std::wstring& text);
int RepairCrossDomainDataItem(std::wstring& text);
int CheckCrossDomainFramesItem(std::wstring& text);
int RepairCrossDomainFramesItem(std::wstring& text);
int CheckScriptPatchItem(std::wstring& text);
int RepairScriptPatchItem(std::wstring& text);
int CheckActiveXItem(std::wstring& text);
int RepairActiveXItem(std::wstring& text);
int CheckActiveXFilterItem(std::wstring& text);
int RepairActiveXFilterItem(std::wstring& text);

// The domain's "http" and "https" values exist in its ZoneMap key (whatever zone they name).
bool IsTrustedDomain(const std::wstring& domain);
// Some ZoneMap range Range1, Range2, ... before the first gap holds exactly the address.
bool IsTrustedRange(const std::wstring& address);
// Puts the domain, or the address at the first free range, into the trusted zone.
bool AddTrustedDomain(const std::wstring& domain);
bool AddTrustedRange(const std::wstring& address);
// "MaxScriptStatements" of the styles key is 0xFFFFFFFF.
bool IsScriptPatchInstalled();
// 1 when the trusted zone's current template level was set to medium.
int SetTrustedZoneMediumLevel();
