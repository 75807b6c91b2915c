// reg: the registry of the prefix (TAVRIN_PREFIX) from the command line, as the platform's reg tool.
#include <cstdio>
#include <cwctype>

#include "commands.h"
#include "layer/text.h"

namespace {

// Printed to stdout, exit code 0, for /? or --help. Printed to stderr, exit code 1, when no
// arguments are given.
const wchar_t kUsage[] =
    L"REG Operation [Parameter List]\n"
    L"\n"
    L"  Operation  == [ QUERY | ADD | DELETE | IMPORT | EXPORT | DENY | ADDCERT | CHECK ]\n"
    L"\n"
    L"  REG QUERY KeyName [/v ValueName | /ve] [/s] [/reg:32 | /reg:64]\n"
    L"  REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f] [/reg:32 | /reg:64]\n"
    L"  REG DELETE KeyName [/v ValueName | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
    L"  REG IMPORT FileName [/reg:32 | /reg:64]\n"
    L"  REG EXPORT KeyName FileName [/y] [/reg:32 | /reg:64]\n"
    L"\n"
    L"  KeyName    ROOTKEY\\SubKey, ROOTKEY = [ HKLM | HKCU | HKCR | HKU ] or their full names\n"
    L"  Type       [ REG_SZ | REG_MULTI_SZ | REG_EXPAND_SZ | REG_DWORD | REG_QWORD | REG_BINARY | REG_NONE ]\n"
    L"  /reg:32    the 32-bit view (HKLM\\SOFTWARE\\WOW6432Node); /reg:64 the 64-bit view (the default)\n"
    L"\n"
    L"  Commands of this layer only, for tests and scripts:\n"
    L"  REG DENY KeyName [/remove] [/reg:32 | /reg:64]\n"
    L"      The key and every key below it refuse writes with ERROR_ACCESS_DENIED (5); /remove lifts it.\n"
    L"  REG ADDCERT StoreName FileName [/machine | /user]\n"
    L"      Adds a certificate (PEM or DER file) to a system store (ROOT, CA, MY, TrustedPublisher...) of the\n"
    L"      machine (HKLM, the default) or the user (HKCU), as a \"Blob\" under\n"
    L"      SOFTWARE\\Microsoft\\SystemCertificates\\<store>\\Certificates\\<SHA-1>.\n"
    L"  REG CHECK\n"
    L"      Checks the whole database file; names it as damaged (exit code 1) with what is wrong.\n"
    L"\n"
    L"  The registry is TAVRIN_PREFIX/registry.db. Exit code 0 on success, 1 on failure.\n";

// Switches that take a value, and flags. Any other word is an argument (such as a Linux path "/tmp/x.reg").
bool TakesValue(const std::wstring& name) { return name == L"v" || name == L"t" || name == L"d" || name == L"s"; }
// "s" is in both lists. main decides per command whether /s takes a value.
bool IsFlag(const std::wstring& name) {
  for (const wchar_t* flag : {L"ve", L"va", L"f", L"y", L"s", L"remove", L"machine", L"user"}) {
    if (name == flag) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace regtool;
  std::vector<std::wstring> words;
  // Arguments are decoded from UTF-8. The command word is lower-cased, so QUERY and query dispatch
  // the same way.
  for (int i = 1; i < argc; ++i) words.push_back(layer::FromUtf8(argv[i]));
  if (words.empty() || words[0] == L"/?" || words[0] == L"-?" || words[0] == L"--help") {
    std::fputs(layer::ToUtf8(kUsage).c_str(), words.empty() ? stderr : stdout);
    return words.empty() ? 1 : 0;
  }
  std::wstring command = words[0];
  for (auto& c : command) c = static_cast<wchar_t>(std::towlower(c));

  Args args;
  bool query = command == L"query";
  for (size_t i = 1; i < words.size(); ++i) {
    const std::wstring& w = words[i];
    // A bare "-" or "/" and any word that does not start with a switch sign are kept as positional
    // arguments.
    if (w.size() < 2 || (w[0] != L'/' && w[0] != L'-')) {
      args.positional.push_back(w);
      continue;
    }
    std::wstring name = w.substr(1);
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    // Unknown switches stay positional. For example, "/tmp/x.reg" yields the name "tmp/x.reg",
    // which matches no switch.
    if (!TakesValue(name) && !IsFlag(name) && name != L"?" && name != L"reg:32" && name != L"reg:64") {
      args.positional.push_back(w);
      continue;
    }
    // /? anywhere on the line prints help and ignores the remaining words.
    if (name == L"?") {
      std::fputs(layer::ToUtf8(kUsage).c_str(), stdout);
      return 0;
    }
    // The last /reg: given wins, and repeats are not rejected.
    if (name == L"reg:32" || name == L"reg:64") {
      args.view = name == L"reg:32" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
      continue;
    }
    // Repeating any other switch is a syntax error.
    if (args.switches.count(name)) return SyntaxError();
    // /s is a flag of QUERY (recurse) and a value switch of ADD (separator).
    if (TakesValue(name) && !(name == L"s" && query)) {
      // A value switch at the end of the line, with nothing after it, is a syntax error. The next
      // word is otherwise taken verbatim as the value, even one starting with "/".
      if (i + 1 >= words.size()) return SyntaxError();
      args.switches[name] = words[++i];
    } else {
      args.switches[name] = L"";
    }
  }

  if (command == L"query") return Query(args);
  if (command == L"add") return Add(args);
  if (command == L"delete") return Delete(args);
  if (command == L"import") return Import(args);
  if (command == L"export") return Export(args);
  if (command == L"deny") return Deny(args);
  if (command == L"addcert") return AddCert(args);
  if (command == L"check") return Check(args);
  // An unknown command gets a syntax error after its arguments have been parsed.
  return SyntaxError();
}
