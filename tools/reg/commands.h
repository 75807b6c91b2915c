// The commands of the reg tool. Each returns the exit code (0 or 1) and prints as the platform's tool.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"

namespace regtool {

// The command line after the command name: positional arguments and "/switch [value]" pairs.
struct Args {
  std::vector<std::wstring> positional;
  std::map<std::wstring, std::wstring> switches;  // lower-case names without "/"; value "" for flags
  REGSAM view = 0;                                // KEY_WOW64_32KEY or KEY_WOW64_64KEY
  bool Has(const wchar_t* name) const { return switches.count(name) != 0; }
};

int Query(const Args& args);
int Add(const Args& args);
int Delete(const Args& args);
int Import(const Args& args);
int Export(const Args& args);
int Deny(const Args& args);
int AddCert(const Args& args);
int Check(const Args& args);

// Output helpers (UTF-8, one "\n" per line).
void Out(std::wstring_view line);
int Error(const std::wstring& message);
int SyntaxError();

}  // namespace regtool
