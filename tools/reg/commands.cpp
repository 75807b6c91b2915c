/*
 * Implements the reg-style commands (query, add, delete, import, export, deny, certificate import
 * and a database check) over the Win32 registry calls and the layer library. Each command checks
 * its positional arguments and switches, resolves the key with ParseKey, adds args.view to the
 * access mask and returns the exit code. Output goes through Out and failures through Error, with
 * Report turning a registry status into a message. Confirm asks before overwriting or deleting
 * unless /f (or /y for export) is given.
 */
#include "commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>

#include "layer/registry.h"
#include "layer/text.h"
#include "layer/trust.h"

namespace regtool {

namespace {

const wchar_t kDone[] = L"The operation completed successfully.";
const wchar_t kNotFound[] = L"The system was unable to find the specified registry key or value.";

struct Type {
  const wchar_t* name;
  DWORD type;
};
// The table serves both directions: TypeName prints a stored type's name, and Add matches /t
// against it. A type not listed prints as REG_UNKNOWN.
const Type kTypes[] = {
    {L"REG_SZ", REG_SZ},         {L"REG_EXPAND_SZ", REG_EXPAND_SZ}, {L"REG_MULTI_SZ", REG_MULTI_SZ},
    {L"REG_DWORD", REG_DWORD},   {L"REG_QWORD", REG_QWORD},         {L"REG_BINARY", REG_BINARY},
    {L"REG_NONE", REG_NONE},
};

const wchar_t* TypeName(DWORD type) {
  for (const auto& t : kTypes) {
    if (t.type == type) return t.name;
  }
  return L"REG_UNKNOWN";
}

std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// Prepends one digit per four bits; the do-while makes 0 print as "0", and 255 gives "ff".
std::wstring Hex(uint64_t v, bool upper = false) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return out;
}

std::wstring Damaged() {
  return L"The registry database " + layer::FromUtf8(layer::RegistryDbPath()) + L" is damaged.";
}

// Prints nothing on success and returns rc unchanged, so callers write if (Report(...)) return 1.
LSTATUS Report(LSTATUS rc) {
  if (rc == ERROR_FILE_NOT_FOUND) Error(kNotFound);
  else if (rc == ERROR_ACCESS_DENIED) Error(L"Access is denied.");
  else if (rc == ERROR_REGISTRY_CORRUPT) Error(Damaged());
  else if (rc != ERROR_SUCCESS) Error(L"Registry error " + std::to_wstring(rc) + L".");
  return rc;
}

// The key of the first positional argument: hive, subkey and the name to print.
struct KeyArg {
  HKEY hive = nullptr;
  std::wstring sub, shown;
};

// shown is the hive's name plus "\sub", or the hive alone when sub is empty; it heads the printed
// output and the prompts.
bool ParseKey(const std::wstring& text, KeyArg* key) {
  if (!layer::ParseRegistryKey(text, &key->hive, &key->sub)) {
    Error(L"Invalid key name.");
    return false;
  }
  key->shown = layer::RegistryHiveName(key->hive) + (key->sub.empty() ? L"" : L"\\" + key->sub);
  return true;
}

// Only an answer starting with y or Y agrees; an empty line or end of input counts as no.
bool Confirm(const std::wstring& question) {
  std::fputs(layer::ToUtf8(question + L" (Yes/No)? ").c_str(), stdout);
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// A declined prompt is not a failure, so the command exits 0.
int Canceled() {
  Out(L"The operation was canceled by the user.");
  return 0;
}

// Appends the data of a value (W view: strings are wchar_t text, at any alignment) as the tool prints it.
void AppendDataText(DWORD type, std::span<const BYTE> data, std::wstring& out) {
  // Characters are copied out with memcpy because the buffer need not be wchar_t-aligned. An odd
  // trailing byte is ignored, and trailing terminators are trimmed first.
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    auto at = [&](size_t i) {
      wchar_t c;
      std::memcpy(&c, data.data() + i * sizeof c, sizeof c);
      return c;
    };
    size_t chars = data.size() / sizeof(wchar_t);
    while (chars && at(chars - 1) == L'\0') --chars;
    // REG_SZ and REG_EXPAND_SZ stop at the first terminator, so data "ab\0cd" prints "ab".
    if (type != REG_MULTI_SZ) {
      size_t length = 0;
      while (length < chars && at(length) != L'\0') ++length;
      size_t start = out.size();
      out.resize(start + length);
      if (length) std::memcpy(out.data() + start, data.data(), length * sizeof(wchar_t));
      return;
    }
    // Inner terminators of a multi-string print as "\0", so a\0b\0\0 prints "a\0b".
    for (size_t i = 0; i < chars; ++i) {
      if (wchar_t c = at(i)) out += c;
      else out += L"\\0";
    }
    return;
  }
  // Bytes are assembled little-endian from the last one down, so 01 00 00 00 prints "0x1". A DWORD
  // or QWORD of the wrong size falls through to the byte dump.
  if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)) {
    uint64_t v = 0;
    for (size_t i = data.size(); i-- > 0;) v = (v << 8) | data[i];
    out += L"0x";
    out += Hex(v);
    return;
  }
  // Prints every byte as two uppercase digits: 0x0A gives "0A".
  for (BYTE b : data) {
    if (b < 16) out += L'0';
    out += Hex(b, true);
  }
}

void PrintValue(std::wstring_view name, DWORD type, std::span<const BYTE> data) {
  thread_local std::wstring line;  // kept between values: no allocation per line
  // The format is four spaces, the name or (Default), four spaces, the type name, four spaces,
  // then the data.
  line.assign(L"    ");
  line += name.empty() ? std::wstring_view(L"(Default)") : name;
  line += L"    ";
  line += TypeName(type);
  line += L"    ";
  AppendDataText(type, data, line);
  Out(line);
}

// Asks for the size first, then reads, and the final resize trims to the size actually returned.
// If the value grows between the two calls, the second call fails and false is returned.
bool ReadValue(HKEY key, const std::wstring& name, DWORD* type, std::vector<BYTE>* data) {
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  data->resize(size);
  if (RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), &size) != ERROR_SUCCESS) return false;
  data->resize(size);
  return true;
}

// The value's name as stored (the tool prints it so, whatever case was asked for).
std::wstring StoredName(HKEY key, const std::wstring& asked) {
  // Enumerates the values for a case-insensitive match; when enumeration ends without one, the
  // name as asked is returned.
  std::vector<wchar_t> name(16384);
  for (DWORD i = 0;; ++i) {
    DWORD chars = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return asked;
    if (wcscasecmp(name.data(), asked.c_str()) == 0) return std::wstring(name.data(), chars);
  }
}

std::vector<std::wstring> SubKeys(HKEY key) {
  std::vector<std::wstring> out;
  // Names are read into a 256-character buffer, and enumeration stops at the first index that does
  // not return success.
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, chars);
  }
  return out;
}

// Prints every value of a key as one walk reads it (name and data in one step); returns the number printed.
// A value larger than the buffer grows it, and its step is taken again.
int PrintValues(HKEY key) {
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data(4096);
  int printed = 0;
  for (DWORD i = 0;;) {
    DWORD chars = static_cast<DWORD>(name.size()), type = 0, size = static_cast<DWORD>(data.size());
    LSTATUS rc = RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, data.data(), &size);
    // The index is not advanced, so the same value is read again with the larger buffer. Any other
    // failure, including running out of values, ends the walk.
    if (rc == ERROR_MORE_DATA && size > data.size()) {
      data.resize(size);
      continue;
    }
    if (rc != ERROR_SUCCESS) return printed;
    PrintValue({name.data(), chars}, type, {data.data(), size});
    ++printed;
    ++i;
  }
}

// Prints a key's values (all, or the one asked for); returns the number printed.
int PrintKey(HKEY key, const std::wstring& shown, const Args& args, bool recurse) {
  int printed = 0;
  // /v or /ve selects one-value mode; /ve names the default value, which is read with an empty
  // name.
  bool one = args.Has(L"v") || args.Has(L"ve");
  if (one) {
    std::wstring name = args.Has(L"v") ? args.switches.at(L"v") : L"";
    DWORD type = 0;
    std::vector<BYTE> data;
    // The key's header is printed only when the value exists, so a recursive search shows just the
    // keys that have it.
    if (ReadValue(key, name, &type, &data)) {
      Out(L"");
      Out(shown);
      PrintValue(StoredName(key, name), type, data);
      printed = 1;
    }
  } else {
    Out(L"");
    Out(shown);
    printed = PrintValues(key);
  }
  auto subKeys = SubKeys(key);
  if (!recurse && one) return printed;
  // Without /s, subkeys are listed as full paths, separated by a blank line from any printed
  // values.
  if (!recurse) {
    if (printed && !subKeys.empty()) Out(L"");
    for (const auto& s : subKeys) Out(shown + L"\\" + s);
    return printed;
  }
  for (const auto& s : subKeys) {
    HKEY child = nullptr;
    // A child that cannot be opened is skipped. The count sums over the whole tree for the "End of
    // search" line.
    if (RegOpenKeyExW(key, s.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    printed += PrintKey(child, shown + L"\\" + s, args, true);
    RegCloseKey(child);
  }
  return printed;
}

bool ParseNumber(const std::wstring& text, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  // Hex needs a digit after "0x", so "0x" alone is read as decimal and fails at the x.
  bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  uint64_t v = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    wchar_t c = static_cast<wchar_t>(std::towlower(text[i]));
    int d = (c >= L'0' && c <= L'9') ? c - L'0' : (hex && c >= L'a' && c <= L'f') ? c - L'a' + 10 : -1;
    uint64_t base = hex ? 16 : 10;
    // Rejects before multiplying when v*base+d would exceed max. With max 0xFFFFFFFF, "4294967295"
    // passes at its last digit (v 429496729 is not above 429496729), but "4294967296" fails (v
    // 429496729 is above 429496728).
    if (d < 0 || v > (max - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

// The bytes RegSetValueExW takes for /t and /d (strings as wchar_t text with terminators).
bool DataOf(DWORD type, const std::wstring& text, const std::wstring& separator, std::vector<BYTE>* out) {
  auto wide = [out](const std::wstring& s) {
    out->resize(s.size() * sizeof(wchar_t));
    std::memcpy(out->data(), s.data(), out->size());
  };
  uint64_t v = 0;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      wide(text + L'\0');
      return true;
    // Each piece between separators gets its own terminator, and the list gets a final one. With
    // the default separator, "a\0b" gives a, NUL, b, NUL, NUL, and empty text gives a single NUL.
    case REG_MULTI_SZ: {
      std::wstring all;
      size_t start = 0;
      while (!text.empty()) {
        size_t end = text.find(separator, start);
        all += text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start) + L'\0';
        if (end == std::wstring::npos) break;
        start = end + separator.size();
      }
      wide(all + L'\0');
      return true;
    }
    case REG_DWORD:
    case REG_QWORD: {
      if (!ParseNumber(text, type == REG_DWORD ? 0xFFFFFFFFull : ~0ull, &v)) return false;
      size_t n = type == REG_DWORD ? 4 : 8;
      out->resize(n);
      // Stored little-endian: 0x12345678 becomes bytes 78 56 34 12.
      for (size_t i = 0; i < n; ++i) (*out)[i] = static_cast<BYTE>(v >> (8 * i));
      return true;
    }
    default: {
      // Binary and other types take pairs of hex digits, so "0aFF" gives 0A FF, while an odd
      // length or a non-hex pair fails. Bytes are appended, so out must start empty.
      if (text.size() % 2) return false;
      for (size_t i = 0; i < text.size(); i += 2) {
        uint64_t b = 0;
        if (!ParseNumber(L"0x" + text.substr(i, 2), 0xFF, &b)) return false;
        out->push_back(static_cast<BYTE>(b));
      }
      return true;
    }
  }
}

}  // namespace

int Check(const Args& args) {
  // Takes no arguments; any problems found are listed on stderr, indented, after the error line.
  if (!args.positional.empty() || !args.switches.empty()) return SyntaxError();
  std::vector<std::string> problems;
  LSTATUS rc = layer::CheckRegistryDb(true, &problems);
  if (rc != ERROR_SUCCESS) {
    Report(rc);
    for (const auto& line : problems) std::fputs(("  " + line + "\n").c_str(), stderr);
    return 1;
  }
  Out(L"The registry database " + layer::FromUtf8(layer::RegistryDbPath()) + L" is intact.");
  return 0;
}

void Out(std::wstring_view line) {
  thread_local std::string bytes;  // kept between lines
  bytes.clear();
  // Converted to UTF-8 into a per-thread buffer, then written together with its newline in one
  // call.
  layer::AppendUtf8(line, bytes);
  bytes += '\n';
  std::fputs(bytes.c_str(), stdout);
}

int Error(const std::wstring& message) {
  std::fputs(layer::ToUtf8(L"ERROR: " + message + L"\n").c_str(), stderr);
  return 1;
}

int SyntaxError() {
  Error(L"Invalid syntax.");
  std::fputs("Type \"REG /?\" for usage.\n", stderr);
  return 1;
}

int Query(const Args& args) {
  KeyArg k;
  // /v and /ve both name one value, so giving both is a syntax error.
  if (args.positional.size() != 1 || (args.Has(L"v") && args.Has(L"ve"))) return SyntaxError();
  if (!ParseKey(args.positional[0], &k)) return 1;
  HKEY key = nullptr;
  if (Report(RegOpenKeyExW(k.hive, k.sub.c_str(), 0, KEY_READ | args.view, &key))) return 1;
  bool oneValue = args.Has(L"v") || args.Has(L"ve");
  int printed = PrintKey(key, k.shown, args, args.Has(L"s"));
  RegCloseKey(key);
  // A missing value is reported only after the walk, so with /s it means no key in the tree has
  // it.
  if (oneValue && printed == 0) return Error(kNotFound);
  Out(L"");
  if (args.Has(L"s") && oneValue) Out(L"End of search: " + std::to_wstring(printed) + L" match(es) found.");
  return 0;
}

int Add(const Args& args) {
  KeyArg k;
  if (args.positional.size() != 1 || (args.Has(L"v") && args.Has(L"ve"))) return SyntaxError();
  if (!ParseKey(args.positional[0], &k)) return 1;
  // Any of /v, /ve, /t or /d means a value is written; with none of them, only the key is created.
  bool hasValue = args.Has(L"v") || args.Has(L"ve") || args.Has(L"t") || args.Has(L"d");
  DWORD type = REG_SZ;
  if (args.Has(L"t")) {
    std::wstring wanted = Upper(args.switches.at(L"t"));
    bool known = false;
    for (const auto& t : kTypes) {
      if (wanted == t.name) type = t.type, known = true;
    }
    if (!known) return Error(L"Invalid type \"" + args.switches.at(L"t") + L"\".");
  }
  std::vector<BYTE> data;
  std::wstring separator = args.Has(L"s") ? args.switches.at(L"s") : L"\\0";
  // An empty separator would match at every position, and the split in DataOf would never advance.
  if (separator.empty()) return SyntaxError();
  // Data is parsed before the key is created, so an invalid /d leaves the registry untouched.
  if (hasValue && !DataOf(type, args.Has(L"d") ? args.switches.at(L"d") : L"", separator, &data))
    return Error(L"Invalid syntax. Specify valid data for '/d'.");

  HKEY key = nullptr;
  if (Report(RegCreateKeyExW(k.hive, k.sub.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | args.view, nullptr, &key,
                             nullptr)))
    return 1;
  int rc = 0;
  if (hasValue) {
    std::wstring name = args.Has(L"v") ? args.switches.at(L"v") : L"";
    DWORD oldType = 0, size = 0;
    // Probes with a null buffer only to learn whether the value exists.
    bool exists = RegQueryValueExW(key, name.c_str(), nullptr, &oldType, nullptr, &size) == ERROR_SUCCESS;
    if (exists && !args.Has(L"f") &&
        !Confirm(L"Value " + (name.empty() ? std::wstring(L"(Default)") : name) + L" exists, overwrite")) {
      RegCloseKey(key);
      return Canceled();
    }
    rc = Report(RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()))) ? 1 : 0;
  }
  RegCloseKey(key);
  if (rc == 0) Out(kDone);
  return rc;
}

int Delete(const Args& args) {
  KeyArg k;
  // The /v, /ve and /va flags are summed as integers. More than one is a syntax error, and none
  // deletes the whole key.
  int modes = args.Has(L"v") + args.Has(L"ve") + args.Has(L"va");
  if (args.positional.size() != 1 || modes > 1) return SyntaxError();
  if (!ParseKey(args.positional[0], &k)) return 1;
  HKEY key = nullptr;
  // The key is opened first even for a key delete, so a missing key is reported before any prompt.
  if (Report(RegOpenKeyExW(k.hive, k.sub.c_str(), 0, KEY_ALL_ACCESS | args.view, &key))) return 1;
  LSTATUS rc = ERROR_SUCCESS;
  if (modes == 0) {
    RegCloseKey(key);
    if (k.sub.empty()) return Error(L"Invalid key name.");
    if (!args.Has(L"f") && !Confirm(L"Permanently delete the registry key " + k.shown)) return Canceled();
    HKEY parent = nullptr;
    // Splits at the last backslash, so "A\B\C" gives parent "A\B" and leaf "C"; a one-level sub
    // has the hive itself as parent.
    size_t slash = k.sub.rfind(L'\\');
    std::wstring parentPath = slash == std::wstring::npos ? L"" : k.sub.substr(0, slash);
    std::wstring leaf = slash == std::wstring::npos ? k.sub : k.sub.substr(slash + 1);
    rc = RegOpenKeyExW(k.hive, parentPath.c_str(), 0, KEY_ALL_ACCESS | args.view, &parent);
    if (rc == ERROR_SUCCESS) rc = RegDeleteTreeW(parent, leaf.c_str());
    if (parent) RegCloseKey(parent);
  } else if (args.Has(L"va")) {
    if (!args.Has(L"f") && !Confirm(L"Delete all values under the registry key " + k.shown)) {
      RegCloseKey(key);
      return Canceled();
    }
    std::vector<wchar_t> name(16384);
    DWORD chars = static_cast<DWORD>(name.size());
    // Always enumerates index 0, since each delete shifts the remaining values down. chars is
    // reset because each call overwrites it with the name's length.
    while (rc == ERROR_SUCCESS &&
           RegEnumValueW(key, 0, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      rc = RegDeleteValueW(key, name.data());
      chars = static_cast<DWORD>(name.size());
    }
    RegCloseKey(key);
  } else {
    std::wstring name = args.Has(L"v") ? args.switches.at(L"v") : L"";
    if (!args.Has(L"f") &&
        !Confirm(L"Delete the registry value " + (name.empty() ? std::wstring(L"(Default)") : name))) {
      RegCloseKey(key);
      return Canceled();
    }
    rc = RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
  }
  if (Report(rc)) return 1;
  Out(kDone);
  return 0;
}

int Import(const Args& args) {
  if (args.positional.size() != 1) return SyntaxError();
  std::string error;
  // Any failure is shown with the layer library's error text.
  if (layer::ImportRegFile(layer::ToUtf8(args.positional[0]), args.view, &error) != ERROR_SUCCESS)
    return Error(layer::FromUtf8(error));
  Out(kDone);
  return 0;
}

int Export(const Args& args) {
  KeyArg k;
  if (args.positional.size() != 2) return SyntaxError();
  if (!ParseKey(args.positional[0], &k)) return 1;
  std::string path = layer::ToUtf8(args.positional[1]);
  std::string bytes;
  // The export text is built before any prompt or file access, so a bad key leaves an existing
  // file untouched.
  if (Report(layer::ExportRegText(k.hive, k.sub, args.view, &bytes))) return 1;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !args.Has(L"y") &&
      !Confirm(L"File " + args.positional[1] + L" already exists. Overwrite"))
    return Canceled();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failure in either the write or the close is reported.
  if (!out) return Error(L"Cannot write " + args.positional[1] + L".");
  Out(kDone);
  return 0;
}

int Deny(const Args& args) {
  KeyArg k;
  if (args.positional.size() != 1) return SyntaxError();
  if (!ParseKey(args.positional[0], &k)) return 1;
  // /remove makes the final argument false; otherwise it is true.
  if (Report(layer::DenyRegistryWrites(k.hive, k.sub, args.view, !args.Has(L"remove")))) return 1;
  Out(kDone);
  return 0;
}

int AddCert(const Args& args) {
  // /machine and /user exclusive; the flag passed on is true unless /user is given.
  if (args.positional.size() != 2 || (args.Has(L"machine") && args.Has(L"user"))) return SyntaxError();
  std::ifstream in(layer::ToUtf8(args.positional[1]), std::ios::binary);
  if (!in) return Error(L"Cannot read " + args.positional[1] + L".");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string error;
  if (!layer::AddCertificateToStore(args.positional[0], !args.Has(L"user"), bytes.str(), &error))
    return Error(layer::FromUtf8(error));
  Out(kDone);
  return 0;
}

}  // namespace regtool
