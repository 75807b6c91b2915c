// Reply bodies of the demo centre's actions, from the data folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

using QueryParams = std::multimap<std::string, std::string>;

// The size in bytes of the file a download path names, false when the centre has no such file.
using DownloadSize = std::function<bool(const std::string& name, std::uintmax_t& bytes)>;

// The body of an action: "vrify" looks the voucher up in <data>/vouchers.json; every other action is the
// file <data>/actions/<action>.json with "{{base}}" replaced by base (scheme, host and port of the centre
// as the client addressed it) and "{{now}}" by the local time plus timeOffset seconds. A record's
// "thesize" announces, in KB, the size of the file its "uploadurl" downloads from the centre, where the
// centre has that file. False when the action has no file.
bool ActionReply(const std::string& dataDir, const std::string& action, const QueryParams& params,
                 const std::string& base, long timeOffset, const DownloadSize& downloadSize, std::string& body);

// Non-ASCII characters of a UTF-8 text as the centre sends them: "\\uXXXX" with two backslashes.
std::string DoubledEscapes(const std::string& utf8);

// The centre's error page for a status and a request path. It begins with the text by which the system's
// downloads tell an error page from a file.
inline std::string ErrorPage(int status, const std::string& path) {
  return "<html><head><title>Apache demo centre: error " + std::to_string(status) +
         "</title></head><body><h1>HTTP Status " + std::to_string(status) + " - " + path + "</h1></body></html>";
}

// A broken reply: the first half of body followed by bytes that no JSON reader accepts.
std::string Garble(const std::string& body);

bool ReadFile(const std::string& path, std::string& content);
