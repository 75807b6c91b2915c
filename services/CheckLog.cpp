#include "CheckLog.h"

#include <windows.h>

#include <cstdarg>

#include "layer/wformat.h"

std::wstring g_checkLog;
std::mutex g_checkLogLock;

namespace {

constexpr size_t kMaxMessage = 1023;
constexpr size_t kMaxLine = 2047;
constexpr DWORD kMaxPath = 1024;

}  // namespace

// The runtime's locale is left alone: setting it here would race with the UI thread, and the log is
// converted explicitly (WideToAnsi) where it is saved.
void WriteLogLine(const wchar_t* tag, const wchar_t* format, ...) {
  wchar_t path[kMaxPath] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, kMaxPath);
  std::wstring program = n == 0 ? std::wstring(L"Unknown name") : std::wstring(path, n < kMaxPath ? n : kMaxPath - 1);

  SYSTEMTIME t{};
  GetLocalTime(&t);
  std::wstring time = layer::Format(L"%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                    t.wMinute, t.wSecond);

  std::wstring message;
  if (format) {
    va_list args;
    va_start(args, format);
    message = layer::FormatV(format, args);
    va_end(args);
  }
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);

  std::wstring line = layer::Format(L"%s %d %s|%30s------------>%s", program.c_str(),
                                    static_cast<int>(GetCurrentProcessId()), time.c_str(), tag ? tag : L"",
                                    message.c_str());
  // A cut line still ends the line, so that the next one starts on its own.
  if (line.size() > kMaxLine - 2) line.resize(kMaxLine - 2);
  line += L"\r\n";

  std::lock_guard<std::mutex> lock(g_checkLogLock);
  g_checkLog += line;
}
