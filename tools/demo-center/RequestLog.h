// The demo centre's request log: one line per request, written when the request arrives.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// Fields, separated by tabs: local time with milliseconds, method, name (action or download path),
// query, body, content type, range. Control characters, tabs and backslashes in a field are written as
// "\xNN" so that every request stays one line.
class RequestLog {
 public:
  ~RequestLog();
  bool Open(const std::string& path);
  void Write(const std::string& method, const std::string& name, const std::string& query,
             const std::string& body, const std::string& contentType, const std::string& range);

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

// "YYYY-MM-DD HH:MM:SS" of the local time now plus offset seconds (with ".mmm" when withMillis).
std::string LocalTimeText(long offsetSeconds, bool withMillis);
