/*
 * Appends one tab-separated line per request to a file opened in append mode, with a mutex
 * serialising writers. Every field goes through Field, so control bytes and backslashes cannot
 * break a line, and LocalTimeText supplies the timestamp.
 */
#include "RequestLog.h"

#include <chrono>
#include <ctime>

RequestLog::~RequestLog() {
  if (file_) fclose(file_);
}

bool RequestLog::Open(const std::string& path) {
  file_ = fopen(path.c_str(), "a");
  return file_ != nullptr;
}

// Each such byte becomes \xNN in uppercase hex: a tab gives "\x09" and a backslash gives "\x5C".
// Bytes from 0x80 up pass unchanged.
static std::string Field(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void RequestLog::Write(const std::string& method, const std::string& name, const std::string& query,
                       const std::string& body, const std::string& contentType, const std::string& range) {
  std::string line = LocalTimeText(0, true) + "\t" + Field(method) + "\t" + Field(name) + "\t" + Field(query) +
                     "\t" + Field(body) + "\t" + Field(contentType) + "\t" + Field(range) + "\n";
  // Only the write and flush are serialised, because the line is already built. With no open file
  // the line is dropped.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  fputs(line.c_str(), file_);
  fflush(file_);
}

std::string LocalTimeText(long offsetSeconds, bool withMillis) {
  auto now = std::chrono::system_clock::now() + std::chrono::seconds(offsetSeconds);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  time_t seconds = std::chrono::system_clock::to_time_t(now);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::string out = text;
  if (withMillis) {
    snprintf(text, sizeof text, ".%03d", static_cast<int>(ms));
    out += text;
  }
  return out;
}
