/*
 * Holds the DNS reference list that is shared between threads, and the walk over a reply's "data"
 * array that the list parsers use. ParseDnsInfo feeds ParseDataList, which narrows
 * ParseDataRecords to two keys. KeyText turns each key's value into text, and SplitExpectedIps
 * cuts an "ipconfig" text into address pieces. The new list is built without the lock and swapped
 * in under g_dnsExpectationsLock, so readers see either the whole old list or the whole new one.
 */
#include "ServerLists.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>

#include "Utils.h"

std::vector<DnsExpectation> g_dnsExpectations;
std::mutex g_dnsExpectationsLock;

std::vector<DnsExpectation> CopyDnsExpectations() {
  std::lock_guard<std::mutex> lock(g_dnsExpectationsLock);
  return g_dnsExpectations;
}

bool KeyText(const Json::Value& element, const char* key, std::string& text) {
  // A null element is treated as an object without keys, so every key gives empty text.
  const Json::Value* value = element.isObject() ? element.find(key, key + std::strlen(key)) : nullptr;
  if (!value || value->isNull()) {
    text.clear();
    return true;
  }
  if (value->isString()) {
    text = value->asString();
    return true;
  }
  if (value->isBool()) {
    text = value->asBool() ? "true" : "false";
    return true;
  }
  return false;
}

bool ParseDataRecords(const std::string& reply, const std::vector<const char*>& keys,
                      const std::function<void(const std::vector<std::string>&)>& onElement) {
  Json::Value root;
  if (!ParseReplyObject(reply, root)) return false;
  const Json::Value& data = root["data"];
  // An object "data" fails the reply; any other non-array (absent, null, a scalar) yields no
  // elements but still succeeds.
  if (data.isObject()) return false;
  Json::ArrayIndex count = data.isArray() ? std::min<Json::ArrayIndex>(data.size(), kMaxListElements) : 0;
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const Json::Value& element = data[i];
    if (!element.isObject() && !element.isNull()) continue;  // neither a record nor an empty one
    std::vector<std::string> texts(keys.size());
    bool usable = true;
    // Stops at the first key holding a number, array or object, and drops the whole element.
    for (size_t k = 0; k < keys.size() && usable; ++k) usable = KeyText(element, keys[k], texts[k]);
    if (usable) onElement(texts);
  }
  return true;
}

bool ParseDataList(const std::string& reply, const char* firstKey, const char* secondKey,
                   const std::function<void(const std::string&, const std::string&)>& onElement) {
  return ParseDataRecords(reply, {firstKey, secondKey},
                          [&](const std::vector<std::string>& texts) { onElement(texts[0], texts[1]); });
}

std::vector<std::string> SplitExpectedIps(const std::string& ipconfig) {
  std::vector<std::string> ips;
  std::wstring text = AnsiToWide(ipconfig);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(L';', pos);
    if (start == std::wstring::npos) break;
    size_t end = text.find(L';', start);
    std::wstring piece = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (piece.find_first_of(L".:") != std::wstring::npos) ips.push_back(WideToAnsi(piece));
    pos = end == std::wstring::npos ? text.size() : end;
  }
  return ips;
}

int ParseDnsInfo(const std::string& reply) {
  std::vector<DnsExpectation> list;
  bool parsed = ParseDataList(reply, "url", "ipconfig", [&](const std::string& host, const std::string& ips) {
    list.push_back({host, SplitExpectedIps(ips)});
  });
  // A failed parse leaves the current list untouched.
  if (!parsed) return 0;
  std::lock_guard<std::mutex> lock(g_dnsExpectationsLock);
  g_dnsExpectations.swap(list);
  return 1;
}
