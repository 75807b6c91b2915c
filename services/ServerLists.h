// Server-fed lists: the DNS reference list, and the one parser the DNS list, quick links and help share.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "JsonText.h"

namespace Json {
class Value;
}

struct DnsExpectation {
  std::string host;                      // the JSON key "url", unchanged
  std::vector<std::string> expectedIps;  // address literals of "ipconfig", in reply order
};

// Replaced on the UI thread by each "dnsinfo" reply that parses; the DNS check reads it from the check
// thread, so every access holds g_dnsExpectationsLock (readers take a copy with CopyDnsExpectations).
extern std::vector<DnsExpectation> g_dnsExpectations;
extern std::mutex g_dnsExpectationsLock;
std::vector<DnsExpectation> CopyDnsExpectations();

// The text of one key of a reply element (absent or null "", true/false "true"/"false"); false when the
// key holds a number, an array or an object.
bool KeyText(const Json::Value& element, const char* key, std::string& text);

// Walks the "data" array of a reply: for each element whose two keys hold text (absent or null give "",
// true/false give "true"/"false"), calls onElement(first, second); an element where either key holds a
// number, an array or an object is dropped. Returns false, calling nothing, when the reply is not JSON or
// not of the reply's shape (a top level that is not an object, a "data" that is an object).
// At most kMaxListElements elements are handed on (real lists hold tens): a hostile list cannot fill the
// memory with rows, and the window builds the rows of the costliest list (help topics: two tree nodes and
// a text measurement each, about 0.15 ms) in well under a second.
constexpr unsigned kMaxListElements = 5000;
bool ParseDataList(const std::string& reply, const char* firstKey, const char* secondKey,
                   const std::function<void(const std::string&, const std::string&)>& onElement);

// The same walk over any number of keys: onElement gets the texts of keys, in their order.
bool ParseDataRecords(const std::string& reply, const std::vector<const char*>& keys,
                      const std::function<void(const std::vector<std::string>&)>& onElement);

// The pieces of an "ipconfig" text between ";" that hold a "." or a ":", in order.
std::vector<std::string> SplitExpectedIps(const std::string& ipconfig);

// 1 when the reply parsed (g_dnsExpectations replaced), 0 when not (unchanged).
int ParseDnsInfo(const std::string& reply);
