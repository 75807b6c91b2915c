/*
 * Provides text conversion, URL encoding, escape decoding, version comparison, and checks on
 * addresses and files; the functions share no state. Narrow text goes through the ANSI code page
 * in both directions. UrlEncodeUtf8 and DecodeUnicodeEscapes pass through wide text on the way.
 * CompareVersion reduces both versions to lists of digit texts and compares them component by
 * component.
 */
#include "Utils.h"

#include <windows.h>

#include <cwchar>
#include <new>
#include <vector>

std::wstring& TrimWhitespace(std::wstring& text) {
  const wchar_t* blanks = L" \n\r\t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::wstring::npos) {
    text.clear();
    return text;
  }
  // The end is cut before the start so the index from find_last_not_of is still valid. For
  // example, "  ab \n" becomes "  ab", then "ab".
  text.erase(text.find_last_not_of(blanks) + 1);
  text.erase(0, first);
  return text;
}

std::wstring AnsiToWide(const std::string& text) {
  // With length -1 the count includes the terminator. An n of 1 means an empty input and 0 means
  // failure; both give an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
  // The terminator written by the second call is dropped.
  out.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
  return out;
}

std::string WideToAnsi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
  return out;
}

int UrlEncodeUtf8(std::string input, std::string& output) {
  output.clear();
  if (input.empty()) return 1;
  try {
    // The input is read as ANSI and converted to wide, then to UTF-8. The encoding therefore
    // reflects characters, not the ANSI bytes.
    std::wstring wide = AnsiToWide(input);
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // At least one zero byte is allocated, so when conversion fails the loop below sees an empty
    // string.
    std::vector<char> utf8(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char* p = utf8.data(); *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      // '_' is not in the plain set, so it becomes %5F. Every byte of a multi-byte character is
      // escaped: "é" is UTF-8 C3 A9, giving "%C3%A9".
      bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '~';
      if (plain) {
        encoded += static_cast<char>(c);
      } else if (c == ' ') {
        encoded += "%20";
      } else {
        encoded += '%';
        // High nibble, then low nibble: ':' is 0x3A and becomes "%3A".
        encoded += kHex[c >> 4];
        encoded += kHex[c & 0xF];
      }
    }
    output = std::move(encoded);
    return 1;
  } catch (const std::bad_alloc&) {
    output.clear();
    return 0;
  }
}

std::wstring DecodeUnicodeEscapesW(std::wstring text) {
  // With no escape marker, the text is returned unchanged without walking it.
  if (text.find(L"\\u") == std::wstring::npos) return text;
  std::wstring out;
  out.reserve(text.size());
  bool lastWasHighSurrogate = false;  // the last appended unit came from an escape and opens a pair
  size_t p = 0;
  while (p < text.size()) {
    // An escape spans seven units: two backslashes, 'u' and four digits. The test p + 6 < size
    // ensures all seven exist.
    if (p + 6 < text.size() && text[p] == L'\\' && text[p + 1] == L'\\' && text[p + 2] == L'u') {
      wchar_t digits[5] = {text[p + 3], text[p + 4], text[p + 5], text[p + 6], L'\0'};
      unsigned long value = std::wcstoul(digits, nullptr, 16);
      // A value of 0, from "0000" or from digits that do not start with a hex character, is not
      // decoded and falls through to the plain copy below.
      if (value != 0) {
        wchar_t unit = static_cast<wchar_t>(value & 0xFFFF);
        if (unit >= 0xDC00 && unit <= 0xDFFF && lastWasHighSurrogate) {
          out.back() = static_cast<wchar_t>(0x10000 + ((out.back() - 0xD800) << 10) + (unit - 0xDC00));
          lastWasHighSurrogate = false;
        } else if (unit == L'"' || unit == L'\\') {
          out += L'\\';
          out += unit;
          lastWasHighSurrogate = false;
        } else {
          out += unit;
          // Only an escaped high surrogate can open a pair; plain text resets the flag below.
          lastWasHighSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
        }
        p += 7;
        continue;
      }
    }
    // Two backslashes that start no escape are one escaped backslash of the JSON text, and the second
    // never begins an escape: three backslashes and "u0022" stay a backslash and a quote, both escaped.
    size_t n = p + 1 < text.size() && text[p] == L'\\' && text[p + 1] == L'\\' ? 2 : 1;
    out.append(text, p, n);
    p += n;
    lastWasHighSurrogate = false;
  }
  return out;
}

std::string DecodeUnicodeEscapes(std::string text) {
  if (text.find("\\u") == std::string::npos) return text;
  // The whole text (bytes 0x80-0xFF included) is read in the ANSI code page, decoded, and converted back.
  std::wstring wide;
  if (!text.empty()) {
    // The length is passed explicitly, so the wide text carries no terminator and needs no
    // trimming after the conversion.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return WideToAnsi(DecodeUnicodeEscapesW(std::move(wide)));
}

namespace {

// Version components as digit texts without leading zeros, so that numbers of any length compare.
std::vector<std::wstring> VersionComponents(const std::wstring& text) {
  // The list starts with one empty component. A separator opens a new one only when the current
  // one is non-empty, so "1..2" gives {"1","2"}.
  std::vector<std::wstring> parts(1);
  for (wchar_t c : text) {
    if (c == L'.' || c == L',') {
      if (!parts.back().empty()) parts.emplace_back();
    } else if (c >= L'0' && c <= L'9') {
      // Leading zeros collapse. A lone "0" refuses further zeros and is replaced by the next
      // non-zero digit. For example, "007" goes "0", "0", "7", and "000" stays "0".
      if (!(c == L'0' && parts.back() == L"0")) {
        if (parts.back() == L"0") parts.back().clear();
        parts.back() += c;
      }
    }
  }
  // A trailing separator, or input with no digits at all, leaves an empty last component, which is
  // removed. A text with no digits gives an empty list.
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

int CompareNumberTexts(const std::wstring& a, const std::wstring& b) {
  // Without leading zeros, a longer digit text is the larger number, so "10" > "9". Texts of equal
  // length compare character by character.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

int CompareVersion(std::wstring first, std::wstring second) {
  if (first.empty() || second.empty() || second == L"0") return 1;
  std::vector<std::wstring> a = VersionComponents(first), b = VersionComponents(second);
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    // Missing components count as "0", so "1.2" and "1.2.0" compare equal and the result is 1.
    int c = CompareNumberTexts(i < a.size() ? a[i] : L"0", i < b.size() ? b[i] : L"0");
    // The first differing component decides. For example, "2.10" against "2.9": 10 > 9 gives 1, so
    // "2.9" is not newer.
    if (c != 0) return c < 0 ? 0 : 1;
  }
  return 1;
}

bool IsOpenableUrl(const std::wstring& url) {
  // The scheme check ignores case. The comparison stops at the url's terminator, so a url shorter
  // than the scheme simply fails.
  if (_wcsnicmp(url.c_str(), L"http://", 7) != 0 && _wcsnicmp(url.c_str(), L"https://", 8) != 0) return false;
  for (wchar_t ch : url)
    if (ch <= L' ' || ch == L'"' || ch == L'\'' || (ch >= 0x7F && ch <= 0x9F)) return false;  // C0, C1, DEL
  return true;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A folder at the path, or any error such as access denied, gives false.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
