/*
 * Keeps Internet Explorer's compatibility-view list in step with the interface centre's site list.
 * The check fetches "viewlistinfo", reduces each "compatibility_url" to an IPv4 address or a
 * registrable domain, and stores the result in g_compatViewDomains under its lock. It then reads
 * "UserFilter" afresh for each domain and compares ignoring case. The repair works only from the
 * stored domains, so it has something to add only after a check whose reply parsed.
 * CCompatViewList::AddDomain re-reads the value, appends one entry, raises the header counters and
 * writes the bytes back.
 */
#include "CompatViewItem.h"

#include <json/json.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "HttpClient.h"
#include "JsonText.h"
#include "ServerRequest.h"
#include "Utils.h"
#include "layer/text.h"
#include "layer/wformat.h"

std::vector<std::wstring> g_compatViewDomains;
std::mutex g_compatViewDomainsLock;

namespace {

constexpr wchar_t kListKey[] = L"Software\\Microsoft\\Internet Explorer\\BrowserEmulation\\ClearableListData";
constexpr wchar_t kListValue[] = L"UserFilter";
constexpr size_t kHeaderSize = 24;
constexpr size_t kEntryHeadSize = 18;
constexpr uint32_t kMagic1 = 8001;
constexpr uint32_t kMagic2 = 0xBAAD0853;
constexpr wchar_t kNoServerList[] = L"未获取到兼容性视图列表信息";

// Reads a little-endian 32-bit field. The caller must keep at + 3 inside the vector, which holds
// for offsets 8 to 20 once a complete entry has shown that the 24-byte header is there.
uint32_t GetU32(const std::vector<BYTE>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

void SetU32(std::vector<BYTE>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = BYTE(value >> (8 * i));
}

void PutLe(std::vector<BYTE>& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(BYTE(value >> (8 * i)));
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
  return true;
}

// Takes its text by value because WSAStringToAddressW wants a writable buffer. It needs Winsock
// started, which ParseViewListReply does around its loop.
bool IsIpv4Address(std::wstring text) {
  SOCKADDR_IN address{};
  int length = sizeof(address);
  return WSAStringToAddressW(text.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length) == 0 &&
         address.sin_family == AF_INET;
}

// The domain a "compatibility_url" stands for: an IPv4 address as it is, else its registrable domain.
std::wstring DomainOfSite(std::wstring site) {
  TrimWhitespace(site);
  if (site.empty()) return {};
  size_t scheme = site.find(L"://");
  if (scheme != std::wstring::npos) site = site.substr(scheme + 3);
  return IsIpv4Address(site) ? site : GetRegistrableDomain(site);
}

// The domains of a reply; false when it is not JSON. A reply of another shape gives no domains; of a
// longer list only the first kMaxCompatViewSites elements are read.
bool ParseViewListReply(const std::string& reply, std::vector<std::wstring>& domains) {
  Json::Value root;
  if (!ParseJsonText(reply, root)) return false;
  domains.clear();
  const Json::Value* data = root.isObject() ? root.find("data", "data" + 4) : nullptr;
  if (!data || !data->isArray()) return true;
  Json::ArrayIndex count = std::min<Json::ArrayIndex>(data->size(), kMaxCompatViewSites);
  WSADATA wsa;
  // If Winsock cannot start, the IPv4 test fails for every text, so every URL takes the
  // registrable-domain path. Cleanup runs only after a start that succeeded.
  bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const Json::Value& element = (*data)[i];
    // Elements that are not objects, and URLs that are not text, are skipped.
    const Json::Value* url = element.isObject() ? element.find("compatibility_url", "compatibility_url" + 17) : nullptr;
    if (!url || !url->isString()) continue;
    std::wstring domain = DomainOfSite(AnsiToWide(url->asString()));
    if (!domain.empty()) domains.push_back(domain);
  }
  if (started) WSACleanup();
  return true;
}

}  // namespace

std::wstring GetRegistrableDomain(std::wstring host) {
  TrimWhitespace(host);
  if (host.empty()) return {};
  // Suffixes are tried in this order, each by its first occurrence, so ".com.cn" wins over ".com"
  // and ".cn". For "a.b.com.cn", p is 3 and the dot before it is at 1, so the result is
  // "b.com.cn".
  for (const wchar_t* suffix : {L".com.cn", L".com", L".cn", L".org", L".net", L".info"}) {
    size_t p = host.find(suffix);
    if (p == std::wstring::npos) continue;
    if (p == 0) return {};
    size_t dot = host.rfind(L'.', p - 1);
    size_t start = dot == std::wstring::npos ? 0 : dot + 1;
    return host.substr(start, p + std::wcslen(suffix) - start);
  }
  return {};
}

size_t ParseCompatViewEntries(const std::vector<BYTE>& raw, std::vector<std::wstring>& domains) {
  size_t end = 0;
  if (raw.size() <= kHeaderSize) return end;
  // An entry is 18 head bytes plus two per character, with its count at head offsets 16 and 17.
  // After the header, a four-character entry ends at 24 + 18 + 8 = 50, which becomes end.
  for (size_t at = kHeaderSize; at < raw.size();) {
    if (raw.size() - at < kEntryHeadSize) break;
    size_t chars = size_t(raw[at + 16]) | size_t(raw[at + 17]) << 8;
    if ((raw.size() - at - kEntryHeadSize) / 2 < chars) break;
    std::u16string units(chars, u'\0');
    for (size_t i = 0; i < chars; ++i) {
      size_t unit = at + kEntryHeadSize + 2 * i;
      units[i] = char16_t(raw[unit] | raw[unit + 1] << 8);
    }
    if (chars > 0) domains.push_back(layer::FromUtf16(units));
    at += kEntryHeadSize + 2 * chars;
    end = at;
  }
  return end;
}

int CCompatViewList::Load() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kListKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, kListValue, nullptr, nullptr, nullptr, &size);
  std::vector<BYTE> bytes(size);
  if (status == ERROR_SUCCESS && size > 0)
    status = RegQueryValueExW(key, kListValue, nullptr, nullptr, bytes.data(), &size);
  RegCloseKey(key);
  // The size read may be smaller than the one learnt (the value changed in between), never larger.
  if (status != ERROR_SUCCESS || size == 0 || size > bytes.size()) return 0;
  raw.insert(raw.end(), bytes.begin(), bytes.begin() + size);
  return 1;
}

int CCompatViewList::Contains(const std::wstring& domain) {
  // Reads into a fresh object so that Load's appending starts from empty. This object's raw,
  // domains and entry end are then replaced by what the registry holds now, which is empty or zero
  // when the value cannot be read. AddDomain relies on this refresh to append to the current
  // bytes.
  CCompatViewList fresh;
  fresh.Load();
  fresh.entriesEnd_ = ParseCompatViewEntries(fresh.raw, fresh.domains);
  raw = fresh.raw;
  domains = fresh.domains;
  entriesEnd_ = fresh.entriesEnd_;
  for (const std::wstring& listed : domains)
    if (EqualNoCase(listed, domain)) return 1;
  return 0;
}

std::vector<BYTE> CCompatViewList::BuildEntry(const std::wstring& domain) {
  std::u16string units = layer::ToUtf16(domain);
  if (units.size() > 0xFFFF) return {};
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME added{};
  SystemTimeToFileTime(&now, &added);
  std::vector<BYTE> entry;
  // The entry is 18 + 2n bytes; for "a.cn" that is 26.
  PutLe(entry, 12, 4);
  PutLe(entry, uint64_t(added.dwHighDateTime) << 32 | added.dwLowDateTime, 8);
  PutLe(entry, 1, 4);
  PutLe(entry, units.size(), 2);
  for (char16_t unit : units) PutLe(entry, unit, 2);
  return entry;
}

int CCompatViewList::AddDomain(const std::wstring& domain) {
  if (Contains(domain)) return 1;
  std::vector<BYTE> entry = BuildEntry(domain);
  if (entry.empty()) return 0;
  std::vector<BYTE> list = raw;
  // A non-empty domains means the refresh read a header and at least one complete entry, so the
  // fields are raised in place. The counter at 8 and the count at 20 go up by one, and the byte
  // total at 12 goes up by the entry's size.
  if (!domains.empty()) {
    // Bytes after the last readable entry would hide the new one from every reader: they are dropped.
    if (list.size() > entriesEnd_) {
      list.resize(entriesEnd_);
      SetU32(list, 12, uint32_t(entriesEnd_ - 12));
    }
    list.insert(list.end(), entry.begin(), entry.end());
    SetU32(list, 8, GetU32(list, 8) + 1);
    SetU32(list, 12, GetU32(list, 12) + uint32_t(entry.size()));
    SetU32(list, 20, GetU32(list, 20) + 1);
  } else {
    // With no readable domain, any old bytes are discarded and a new header is built. Its total
    // counts the 12 header bytes after offset 12 plus the entry, so one 26-byte entry gives 38 and
    // a 50-byte value.
    list.clear();
    for (uint32_t field : {kMagic1, kMagic2, 1u, uint32_t(entry.size() + 12), 1u, 1u}) PutLe(list, field, 4);
    list.insert(list.end(), entry.begin(), entry.end());
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kListKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  LSTATUS status = RegSetValueExW(key, kListValue, 0, REG_BINARY, list.data(), DWORD(list.size()));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 0;
  // raw changes only after a successful write. domains is left as it was, because the next
  // Contains reads the registry again.
  raw = std::move(list);
  return 1;
}

int CheckCompatViewItem(std::wstring& text) {
  std::string reply;
  // The HTTP result is not checked. An empty or non-JSON reply fails to parse and keeps the list
  // from an earlier check, while JSON without a "data" array empties it.
  HttpGet(InterfaceCenterUrl("viewlistinfo"), reply);
  std::vector<std::wstring> parsed;
  std::vector<std::wstring> domains;
  {
    std::lock_guard<std::mutex> lock(g_compatViewDomainsLock);
    if (ParseViewListReply(DecodeUnicodeEscapes(reply), parsed)) g_compatViewDomains = parsed;
    domains = g_compatViewDomains;
  }
  if (domains.empty()) {
    text = kNoServerList;
    return -1;
  }
  for (const std::wstring& domain : domains) {
    // Each domain gets a fresh list and so one full read of "UserFilter". The first missing domain
    // ends the check.
    CCompatViewList list;
    if (!list.Contains(domain)) {
      text = layer::Format(L"域名%s未添加到兼容性视图列表", domain.c_str());
      return 0;
    }
  }
  text = L"所有域名已添加到兼容性视图列表";
  return 1;
}

int RepairCompatViewItem(std::wstring& text) {
  std::vector<std::wstring> domains;
  {
    std::lock_guard<std::mutex> lock(g_compatViewDomainsLock);
    domains = g_compatViewDomains;
  }
  if (domains.empty()) {
    text = kNoServerList;
    return 0;
  }
  // One object serves all domains, and each AddDomain refreshes it from the registry. The first
  // domain that cannot be written ends the repair; earlier additions stay in place.
  CCompatViewList list;
  for (const std::wstring& domain : domains) {
    if (!list.AddDomain(domain)) {
      text = layer::Format(L"兼容性视图列表添加域名%s失败", domain.c_str());
      return 0;
    }
  }
  text = L"兼容性视图列表添加域名成功";
  return 1;
}
