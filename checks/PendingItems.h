// Stand-ins for the certificate, browser-security and compatibility-view items until their own files land:
// each reports that it did not check or repair anything, which never counts as passed.
#pragma once

#include <string>

int CheckRootCertItem(std::wstring& text);
int RepairRootCertItem(std::wstring& text);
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
int CheckCompatViewItem(std::wstring& text);
int RepairCompatViewItem(std::wstring& text);
int CheckActiveXItem(std::wstring& text);
int RepairActiveXItem(std::wstring& text);
int CheckActiveXFilterItem(std::wstring& text);
int RepairActiveXFilterItem(std::wstring& text);
