// .reg files: parsed whole into operations, then applied in one transaction.
#include <fstream>
#include <sstream>

#include "db.h"
#include "keys.h"
#include "layer/registry.h"
#include "prefix.h"
#include "text.h"
#include "win/kernel.h"

using namespace layer::reg;

namespace {

// After trimming, the first line that is neither blank nor a ";" comment must equal this exactly.
constexpr wchar_t kHeader[] = L"Windows Registry Editor Version 5.00";

// One operation per key or value line, in file order; line feeds error messages, where serves key
// lines, and name, type and data serve value lines.
struct Op {
  enum Kind { kKey, kDeleteKey, kSet, kDeleteValue } kind;
  size_t line;
  Where where;  // kKey, kDeleteKey
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Thrown by parsing and caught in ImportRegText, which reports "line N: what" and returns
// ERROR_BADKEY.
struct ParseError {
  size_t line;
  std::string what;
};

// A UTF-16LE BOM selects UTF-16 decoding of the bytes after it; a UTF-8 BOM is dropped; anything
// else is read as UTF-8.
std::wstring Decode(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF && static_cast<BYTE>(bytes[1]) == 0xFE)
    return FromUtf16le(reinterpret_cast<const BYTE*>(bytes.data()) + 2, bytes.size() - 2);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.remove_prefix(3);
  return layer::FromUtf8(bytes);
}

// Carriage returns are stripped as well, since getline leaves the "\r" of CRLF line ends.
std::wstring Trim(std::wstring_view s) {
  size_t b = s.find_first_not_of(L" \t\r");
  if (b == std::wstring_view::npos) return {};
  size_t e = s.find_last_not_of(L" \t\r");
  return std::wstring(s.substr(b, e - b + 1));
}

// Logical lines with the number of their first physical line; "\" at a line's end joins the next
// (not in a comment, which would swallow the next line).
std::vector<std::pair<size_t, std::wstring>> LogicalLines(const std::wstring& text) {
  std::vector<std::pair<size_t, std::wstring>> out;
  std::wistringstream in(text);
  std::wstring raw;
  size_t number = 0;
  bool continued = false;
  while (std::getline(in, raw)) {
    ++number;
    std::wstring line = Trim(raw);
    // A continuation is appended to the entry of its first physical line, so errors report that
    // first line's number: `"a"=hex:01,\` followed by `  02` becomes `"a"=hex:01,02`.
    if (continued) out.back().second += line;
    else out.emplace_back(number, line);
    // The comment test looks at the logical line's first character; out.back() is non-empty here
    // because line is.
    continued = !line.empty() && line.back() == L'\\' && out.back().second[0] != L';';
    if (continued) out.back().second.pop_back();
  }
  return out;
}

// A quoted string at s[*pos] with \" and \\ escapes; *pos ends after the closing quote.
std::optional<std::wstring> Quoted(const std::wstring& s, size_t* pos) {
  // Returns nullopt when there is no opening quote or the closing quote is missing.
  if (*pos >= s.size() || s[*pos] != L'"') return std::nullopt;
  std::wstring out;
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    if (s[i] == L'\\' && i + 1 < s.size() && (s[i + 1] == L'"' || s[i + 1] == L'\\')) {
      out += s[++i];
    } else if (s[i] == L'"') {
      *pos = i + 1;
      return out;
    } else {
      out += s[i];
    }
  }
  return std::nullopt;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Empty text gives empty data, and one trailing comma is allowed; every other item must be exactly
// two hex digits: "01, ab," gives {0x01, 0xAB}.
std::optional<std::vector<BYTE>> HexBytes(std::wstring_view s) {
  std::vector<BYTE> out;
  std::wstring body = Trim(s);
  if (body.empty()) return out;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find(L',', start);
    if (end == std::wstring::npos) end = body.size();
    std::wstring item = Trim(std::wstring_view(body).substr(start, end - start));
    // The start > 0 test stops a lone "," from counting as a trailing comma; it fails as a bad
    // item instead.
    if (item.empty() && end == body.size() && start > 0) break;  // trailing comma
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return std::nullopt;
    out.push_back(static_cast<BYTE>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
    start = end + 1;
  }
  return out;
}

// Parse has already checked that line starts with '"' or '@', so line[0] exists.
Op ParseValue(const std::wstring& line, size_t number) {
  Op op{Op::kSet, number, {}, {}, REG_NONE, {}};
  size_t pos = 0;
  // "@" is the default value, whose name is empty.
  if (line[0] == L'@') {
    pos = 1;
  } else {
    auto name = Quoted(line, &pos);
    if (!name) throw ParseError{number, "value name is not a closed quoted string"};
    op.name = *name;
  }
  while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
  if (pos >= line.size() || line[pos] != L'=') throw ParseError{number, "expected '=' after the value name"};
  std::wstring data = Trim(std::wstring_view(line).substr(pos + 1));
  if (data == L"-") {
    op.kind = Op::kDeleteValue;
    return op;
  }
  if (!data.empty() && data[0] == L'"') {
    size_t end = 0;
    auto text = Quoted(data, &end);
    if (!text) throw ParseError{number, "string data is not closed"};
    if (!Trim(std::wstring_view(data).substr(end)).empty()) throw ParseError{number, "text after the string data"};
    op.type = REG_SZ;
    // The string is stored with its terminating zero: "ab" becomes 61 00 62 00 00 00.
    op.data = ToUtf16le(*text + L'\0');
    return op;
  }
  // The prefix match is case-sensitive; the value is stored little-endian, so dword:00000102
  // becomes 02 01 00 00.
  if (data.compare(0, 6, L"dword:") == 0) {
    std::wstring digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) throw ParseError{number, "dword data needs 1 to 8 hex digits"};
    DWORD v = 0;
    for (wchar_t c : digits) {
      if (HexDigit(c) < 0) throw ParseError{number, "dword data needs 1 to 8 hex digits"};
      v = v * 16 + static_cast<DWORD>(HexDigit(c));
    }
    op.type = REG_DWORD;
    op.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    return op;
  }
  size_t colon = data.find(L':');
  std::wstring kind = data.substr(0, colon);
  // substr with npos already gave the whole text, so the missing colon is only rejected here.
  if (colon == std::wstring::npos) throw ParseError{number, "unknown data type"};
  if (kind == L"hex") {
    op.type = REG_BINARY;
  } else if (kind.size() > 5 && kind.compare(0, 4, L"hex(") == 0 && kind.back() == L')' && kind.size() <= 13) {
    DWORD t = 0;
    for (size_t i = 4; i + 1 < kind.size(); ++i) {
      if (HexDigit(kind[i]) < 0) throw ParseError{number, "bad type number in hex(...)"};
      t = t * 16 + static_cast<DWORD>(HexDigit(kind[i]));
    }
    op.type = t;
  } else {
    throw ParseError{number, "unknown data type"};
  }
  auto bytes = HexBytes(std::wstring_view(data).substr(colon + 1));
  if (!bytes) throw ParseError{number, "hex data must be two-digit bytes separated by commas"};
  if (bytes->size() > kMaxDataBytes) throw ParseError{number, "value data too large"};
  op.data = std::move(*bytes);
  return op;
}

// Stops at the first bad line with a ParseError; view decides whether each key line goes through
// the 32-bit redirection.
std::vector<Op> Parse(const std::wstring& text, REGSAM view) {
  auto lines = LogicalLines(text);
  std::vector<Op> ops;
  bool header = false, inKey = false;
  for (const auto& [number, line] : lines) {
    // Blank and comment lines are skipped even before the header.
    if (line.empty() || line[0] == L';') continue;
    if (!header) {
      if (line != kHeader) throw ParseError{number, "the first line must be \"Windows Registry Editor Version 5.00\""};
      header = true;
      continue;
    }
    if (line[0] == L'[') {
      if (line.back() != L']') throw ParseError{number, "key line without a closing ']'"};
      // "[-name]" deletes a key; "[-]" leaves an empty name, which fails as an unknown root below.
      bool remove = line.size() > 2 && line[1] == L'-';
      std::wstring name = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
      auto where = ParseKeyName(name);
      if (!where) throw ParseError{number, "unknown root key in [" + layer::ToUtf8(name) + "]"};
      for (const auto& part : where->path) {
        // Lengths are checked before Redirect, so the inserted WOW6432Node name is not checked.
        if (part.size() > kMaxKeyNameChars) throw ParseError{number, "key name longer than 255 characters"};
      }
      where->path = Redirect(where->root, std::move(where->path), Wants32BitView(view));
      ops.push_back(Op{remove ? Op::kDeleteKey : Op::kKey, number, std::move(*where), {}, REG_NONE, {}});
      // After a deletion line, value lines are refused until the next key line.
      inKey = !remove;
      continue;
    }
    if (line[0] != L'"' && line[0] != L'@') throw ParseError{number, "expected a [key] or a value line"};
    if (!inKey) throw ParseError{number, "value line outside a key"};
    Op op = ParseValue(line, number);
    if (op.name.size() > kMaxValueNameChars) throw ParseError{number, "value name too long"};
    ops.push_back(std::move(op));
  }
  if (!header) throw ParseError{lines.empty() ? 1 : lines.back().first, "not a registry file (no header line)"};
  return ops;
}

std::string Message(LSTATUS rc) {
  switch (rc) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_PARAMETER: return "invalid name or data";
    default: return "registry error " + std::to_string(rc);
  }
}

// Lower-case hex of v with at least width digits.
std::wstring HexNumber(DWORD v, size_t width) {
  std::wstring out;
  do {
    out.insert(out.begin(), L"0123456789abcdef"[v & 15]);
    v >>= 4;
  } while (v);
  if (out.size() < width) out.insert(0, width - out.size(), L'0');
  return out;
}

// .reg text of one value: "name"=... with hex data wrapped as the platform wraps it.
std::wstring ValueLine(const Value& v) {
  std::wstring out;
  if (v.name.empty()) {
    out = L"@=";
  } else {
    out = L"\"";
    for (wchar_t c : v.name) {
      if (c == L'"' || c == L'\\') out += L'\\';
      out += c;
    }
    out += L"\"=";
  }
  if (v.type == REG_SZ) {
    std::wstring text = FromUtf16le(v.data.data(), v.data.size());
    // Text that a quoted string cannot carry (inner zeros, line ends, bad UTF-16) is written as hex(1).
    if (!text.empty() && text.back() == 0 && text.find(L'\0') == text.size() - 1 &&
        text.find_first_of(L"\r\n") == std::wstring::npos && ToUtf16le(text) == v.data) {
      text.pop_back();
      out += L'"';
      for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') out += L'\\';
        out += c;
      }
      return out + L'"';
    }
  }
  // DWORD data of any size other than 4 bytes falls through to hex(...) with its type number.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    // The high byte is cast first so that shifting it by 24 stays unsigned.
    DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    return out + L"dword:" + HexNumber(d, 8);
  }
  if (v.type == REG_BINARY) {
    out += L"hex:";
  } else {
    out += L"hex(" + HexNumber(v.type, 1) + L"):";
  }
  static const wchar_t kDigits[] = L"0123456789abcdef";
  // The column counts from the start of the line, prefix included; each byte adds three with its
  // comma, and once past 76 the line breaks with "\", CRLF and a two-space indent, which
  // LogicalLines trims and joins back on import.
  size_t column = out.size();
  for (size_t i = 0; i < v.data.size(); ++i) {
    out += kDigits[v.data[i] >> 4];
    out += kDigits[v.data[i] & 15];
    column += 2;
    // No comma or break follows the last byte, so a line never ends with a dangling "\".
    if (i + 1 < v.data.size()) {
      out += L',';
      ++column;
      if (column > 76) {
        out += L"\\\r\n  ";
        column = 2;
      }
    }
  }
  return out;
}

// Depth first: the key line, its values, a blank line, then each subkey in SubKeys order. Child
// finds each listed name within the same read transaction.
void ExportKey(Db& db, KeyId key, std::wstring* out) {
  *out += L"[" + DisplayName(db, key) + L"]\r\n";
  for (const auto& v : db.Values(key)) *out += ValueLine(v) + L"\r\n";
  *out += L"\r\n";
  for (const auto& name : db.SubKeys(key)) ExportKey(db, *db.Child(key, name), out);
}

}  // namespace

namespace layer {

std::string RegistryDbPath() { return PrefixDir() + "/registry.db"; }

LSTATUS CheckRegistryDb(bool full, std::vector<std::string>* problems) {
  problems->clear();
  return Db::Read([&](Db& db) {
    *problems = db.Problems(full);
    // The problems are cleared first, so a Read that fails before running leaves the list empty.
    return problems->empty() ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
  });
}

// Unlike ParseKeyName, the hive stays a handle (HKCU remains HKCU) and the subkey stays text; only
// trailing backslashes are removed.
bool ParseRegistryKey(std::wstring_view name, HKEY* hive, std::wstring* subKey) {
  size_t slash = name.find(L'\\');
  *hive = HiveHandleByName(name.substr(0, slash));
  if (!*hive) return false;
  *subKey = slash == std::wstring_view::npos ? std::wstring() : std::wstring(name.substr(slash + 1));
  while (!subKey->empty() && subKey->back() == L'\\') subKey->pop_back();
  return true;
}

std::wstring RegistryHiveName(HKEY hive) { return HiveLongName(hive); }

LSTATUS DenyRegistryWrites(HKEY hive, const std::wstring& subKey, REGSAM view, bool deny) {
  auto where = HiveByHandle(hive);
  if (!where) return ERROR_INVALID_HANDLE;
  for (auto& name : SplitPath(subKey)) where->path.push_back(std::move(name));
  where->path = Redirect(where->root, std::move(where->path), Wants32BitView(view));
  // HKEY_CURRENT_USER positions carry the SID as their first name, so the denial is recorded under
  // the users root.
  std::wstring full = RootName(where->root);
  for (const auto& name : where->path) full += L"\\" + name;
  return Db::Write([&](Db& db) {
    db.SetDenied(full, deny);
    return ERROR_SUCCESS;
  });
}

LSTATUS ImportRegText(std::string_view bytes, REGSAM view, std::string* error) {
  std::vector<Op> ops;
  try {
    // The whole file is parsed before anything is written, so a syntax error changes nothing.
    ops = Parse(Decode(bytes), view);
  } catch (const ParseError& e) {
    if (error) *error = "line " + std::to_string(e.line) + ": " + e.what;
    return ERROR_BADKEY;
  }
  size_t failedLine = 0;
  // Every operation runs in one write transaction; a RegError from any step rolls back the whole
  // import.
  LSTATUS rc = Db::Write([&](Db& db) -> LSTATUS {
    std::optional<KeyId> key;
    for (const auto& op : ops) {
      // Kept for the message built after the transaction: the line of the last operation started.
      failedLine = op.line;
      bool created = false;
      switch (op.kind) {
        case Op::kKey:
          key = db.Create(op.where.root, op.where.path, &created);
          break;
        case Op::kDeleteKey:
          // Deleting a key that does not exist is not an error.
          if (auto id = db.Find(op.where.root, op.where.path)) {
            // The subkeys go first because DeleteKey refuses a key that still has subkeys.
            db.DeleteTree(*id);
            db.DeleteKey(*id);
          }
          key.reset();
          break;
        case Op::kSet:
          if (!key) return ERROR_BADKEY;  // a value under a key the file deleted
          db.SetValue(*key, op.name, op.type, op.data);
          break;
        case Op::kDeleteValue:
          if (!key) return ERROR_BADKEY;
          // Deleting a value that is not there is not an error either.
          if (db.GetValue(*key, op.name)) db.DeleteValue(*key, op.name);
          break;
      }
    }
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS && error) *error = "line " + std::to_string(failedLine) + ": " + Message(rc);
  return rc;
}

LSTATUS ImportRegFile(const std::string& path, REGSAM view, std::string* error) {
  // Read in binary so the BOM and raw bytes reach Decode unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return ERROR_FILE_NOT_FOUND;
  }
  std::ostringstream all;
  all << in.rdbuf();
  return ImportRegText(all.str(), view, error);
}

LSTATUS ExportRegText(HKEY hive, const std::wstring& subKey, REGSAM view, std::string* bytes) {
  auto where = HiveByHandle(hive);
  if (!where) return ERROR_INVALID_HANDLE;
  for (auto& name : SplitPath(subKey)) where->path.push_back(std::move(name));
  where->path = Redirect(where->root, std::move(where->path), Wants32BitView(view));
  // The output is UTF-16LE with a BOM, then the header and a blank line; on failure bytes is not
  // touched.
  std::wstring text = std::wstring(kHeader) + L"\r\n\r\n";
  LSTATUS rc = Db::Read([&](Db& db) -> LSTATUS {
    auto id = db.Find(where->root, where->path);
    // A missing key gives ERROR_FILE_NOT_FOUND, with nothing exported.
    if (!id) return ERROR_FILE_NOT_FOUND;
    ExportKey(db, *id, &text);
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<BYTE> utf16 = ToUtf16le(text);
  bytes->assign("\xFF\xFE");
  bytes->append(reinterpret_cast<const char*>(utf16.data()), utf16.size());
  return ERROR_SUCCESS;
}

}  // namespace layer
