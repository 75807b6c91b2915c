// Check item "浏览器兼容性视图检测": every site that the interface centre's "viewlistinfo" names must be in
// Internet Explorer's compatibility-view list, the binary value "UserFilter"; the repair appends the
// missing ones.
//
// "UserFilter": a 24-byte header of six 32-bit little-endian fields {8001, 0xBAAD0853, change counter,
// bytes after offset 12, 1, entry count}, then one entry per domain: {12 (32-bit), the time added as a
// FILETIME (64-bit), 1 (32-bit), n (16-bit), n UTF-16LE characters}, all little-endian.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

// The domains of the last check whose reply parsed, in server order; the repair works from them.
// Every access holds g_compatViewDomainsLock.
extern std::vector<std::wstring> g_compatViewDomains;
extern std::mutex g_compatViewDomainsLock;

// Only the first elements of a longer "viewlistinfo" list are read, as for the other centre lists: each
// domain costs the check and the repair a read of the whole "UserFilter" value, so a hostile list cannot
// hold them for long.
constexpr unsigned kMaxCompatViewSites = 1000;

// 1 every server domain is listed, 0 one is missing, -1 there is no server list.
int CheckCompatViewItem(std::wstring& text);
// 1 all added, 0 a write failed or there is no server list.
int RepairCompatViewItem(std::wstring& text);

// The registrable domain of a host text by the first of ".com.cn", ".com", ".cn", ".org", ".net", ".info"
// found in it; empty when none is found or the text starts with it.
std::wstring GetRegistrableDomain(std::wstring host);

// Appends the non-empty domains of the entries after the header; an entry that would reach past the end
// ends the walk. Returns the offset where the last complete entry ends (0 when there is none).
size_t ParseCompatViewEntries(const std::vector<BYTE>& raw, std::vector<std::wstring>& domains);

class CCompatViewList {
 public:
  // 1 when a non-empty "UserFilter" was read and appended to raw, else 0 (raw unchanged).
  int Load();
  // 1 when the list in the registry now holds the domain, ignoring case (read afresh).
  int Contains(const std::wstring& domain);
  // The bytes of one entry stamped with the current UTC time; empty for a domain of more than 65535
  // UTF-16 units, which the format cannot hold.
  static std::vector<BYTE> BuildEntry(const std::wstring& domain);
  // 1 when the domain is listed afterwards, 0 when it cannot be written.
  int AddDomain(const std::wstring& domain);

  std::vector<BYTE> raw;
  std::vector<std::wstring> domains;

 private:
  size_t entriesEnd_ = 0;  // where the last entry that the walk read ends
};
