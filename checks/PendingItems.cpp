/*
 * Gives each of these items a result that never passes. Every Check function writes "暂未检测" (not
 * yet checked) into the item's text and every Repair function writes "暂未修复" (not yet repaired).
 * All of them return 0. The two helpers hold both texts, so every item here behaves alike, and a
 * caller sees the same 0 that a failed check or repair gives.
 */
#include "PendingItems.h"

namespace {

int NotChecked(std::wstring& text) {
  text = L"暂未检测";
  return 0;
}

int NotRepaired(std::wstring& text) {
  text = L"暂未修复";
  return 0;
}

}  // namespace

// The whole text is replaced, so nothing from an earlier result stays, and the 0 makes any caller
// that tests for 1 treat the item as not passed.
int CheckRootCertItem(std::wstring& text) { return NotChecked(text); }
int RepairRootCertItem(std::wstring& text) { return NotRepaired(text); }
int CheckDefaultSecurityLevelItem(std::wstring& text) { return NotChecked(text); }
int RepairDefaultSecurityLevelItem(std::wstring& text) { return NotRepaired(text); }
int CheckTrustedSitesItem(std::wstring& text) { return NotChecked(text); }
int RepairTrustedSitesItem(std::wstring& text) { return NotRepaired(text); }
int CheckSecureProtocolsItem(std::wstring& text) { return NotChecked(text); }
int RepairSecureProtocolsItem(std::wstring& text) { return NotRepaired(text); }
int CheckMixedContentItem(std::wstring& text) { return NotChecked(text); }
int RepairMixedContentItem(std::wstring& text) { return NotRepaired(text); }
int CheckCrossDomainDataItem(std::wstring& text) { return NotChecked(text); }
int RepairCrossDomainDataItem(std::wstring& text) { return NotRepaired(text); }
int CheckCrossDomainFramesItem(std::wstring& text) { return NotChecked(text); }
int RepairCrossDomainFramesItem(std::wstring& text) { return NotRepaired(text); }
int CheckScriptPatchItem(std::wstring& text) { return NotChecked(text); }
int RepairScriptPatchItem(std::wstring& text) { return NotRepaired(text); }
int CheckCompatViewItem(std::wstring& text) { return NotChecked(text); }
int RepairCompatViewItem(std::wstring& text) { return NotRepaired(text); }
int CheckActiveXItem(std::wstring& text) { return NotChecked(text); }
int RepairActiveXItem(std::wstring& text) { return NotRepaired(text); }
int CheckActiveXFilterItem(std::wstring& text) { return NotChecked(text); }
int RepairActiveXFilterItem(std::wstring& text) { return NotRepaired(text); }
