/*
 * Splits and builds command lines by the rules stated in cmdline.h, and provides the two kernel
 * calls built on them. GetCommandLineW rebuilds the process's line once, by joining the
 * NUL-separated arguments of /proc/self/cmdline. CommandLineToArgvW splits a line and packs the
 * pointers and strings into one LocalAlloc block. Quote and JoinCommandLine produce text that
 * SplitCommandLine turns back into the same arguments.
 */
#include "cmdline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "layer/modules.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "win/kernel.h"
#include "win/process.h"

namespace proc {
namespace {

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Quotes toggle grouping and are dropped, and backslashes are copied as they stand: "C:\a b\x.exe"
// y gives C:\a b\x.exe, and i is left at the blank that ends the name.
std::wstring ProgramName(std::wstring_view text, size_t& i) {
  std::wstring arg;
  bool quoted = false;
  for (; i < text.size() && (quoted || !Blank(text[i])); ++i) {
    if (text[i] == L'"') {
      quoted = !quoted;
    } else {
      arg += text[i];
    }
  }
  return arg;
}

std::wstring Argument(std::wstring_view text, size_t& i) {
  std::wstring arg;
  bool quoted = false;
  while (i < text.size() && (quoted || !Blank(text[i]))) {
    wchar_t c = text[i];
    if (c == L'\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == L'\\') ++n, ++i;
      if (i < text.size() && text[i] == L'"') {
        arg.append(n / 2, L'\\');
        if (n % 2) arg += L'"', ++i;  // an escaped quote; an even count leaves the quote to group
      } else {
        arg.append(n, L'\\');
      }
    } else if (c == L'"') {
      // Inside quotes, "" gives one literal quote and grouping continues.
      if (quoted && i + 1 < text.size() && text[i + 1] == L'"') {
        arg += L'"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      arg += c;
      ++i;
    }
  }
  return arg;
}

std::wstring Quote(const std::wstring& arg) {
  // A non-empty argument without blanks or quotes goes out bare; an empty one becomes "".
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view text, bool program) {
  std::vector<std::wstring> args;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && Blank(text[i])) ++i;
    if (i >= text.size()) break;
    args.push_back(program && args.empty() ? ProgramName(text, i) : Argument(text, i));
  }
  return args;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      // ProgramName cannot unescape a quote, so quotes are removed, and an empty name or one with
      // blanks is wrapped in quotes.
      std::wstring name;  // a program name cannot hold a quote
      for (wchar_t c : args[0])
        if (c != L'"') name += c;
      bool blank = name.empty() || name.find_first_of(L" \t") != std::wstring::npos;
      line += blank ? L"\"" + name + L"\"" : name;
    } else {
      line += L" " + Quote(args[i]);
    }
  }
  return line;
}

}  // namespace proc

LPWSTR GetCommandLineW() {
  // The line is built on the first call and kept for the life of the process, so the returned
  // pointer stays valid; if the open fails, the line is empty.
  static std::wstring* line = [] {
    std::string raw;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) raw.append(buffer, size_t(n));
    if (fd >= 0) close(fd);
    std::vector<std::wstring> args;
    // Each NUL ends one argument; the final NUL adds no empty argument, because the loop stops
    // once start reaches the end.
    for (size_t start = 0; start < raw.size();) {
      size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      args.push_back(layer::FromUtf8(std::string_view(raw).substr(start, end - start)));
      start = end + 1;
    }
    return new std::wstring(proc::JoinCommandLine(args));
  }();
  return line->data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
  if (!numArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  if (commandLine && *commandLine) {
    args = proc::SplitCommandLine(commandLine, true);
  } else {
    // An empty command line stands for the program itself.
    std::optional<std::string> exe = layer::ModulePath(nullptr);
    args.push_back(exe ? layer::ToWindowsPath(*exe) : std::wstring());
  }
  // A single block holds args.size() pointers, a null pointer, then the terminated strings; "a"
  // and "bc" take three pointers followed by a\0bc\0, all released by one LocalFree.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const std::wstring& a : args) bytes += (a.size() + 1) * sizeof(wchar_t);
  auto block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto text = reinterpret_cast<wchar_t*>(block + args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(wchar_t));
    text += args[i].size() + 1;
  }
  block[args.size()] = nullptr;
  *numArgs = int(args.size());
  return block;
}
