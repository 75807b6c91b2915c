/*
 * Implements the out-of-line members of CDuiString over its std::wstring: bounded assignment,
 * case-insensitive comparison, case conversion, clamped substrings, searches that return -1 on a
 * miss, in-place replacement and printf-style formatting through FormatWideV.
 */
#include "UIString.h"

#include <algorithm>
#include <cwctype>

#include "UIFormat.h"

namespace DuiLib {

// A negative len takes the whole string. Otherwise it takes at most len characters, stopping at an
// earlier NUL: Assign(L"abc", 5) yields "abc".
void CDuiString::Assign(const wchar_t* s, int len) {
  if (!s) { m_s.clear(); return; }
  if (len < 0) m_s = s;
  else m_s.assign(s, wcsnlen(s, static_cast<size_t>(len)));
}

int CDuiString::CompareNoCase(const wchar_t* s) const {
  if (!s) s = L"";
  const wchar_t* a = m_s.c_str();
  for (;; ++a, ++s) {
    wint_t ca = std::towlower(*a), cb = std::towlower(*s);
    // The result is only -1, 0 or 1. "ABC" against "abd" stops at c versus d and returns -1; a
    // null s compares as empty.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

void CDuiString::MakeUpper() { for (auto& c : m_s) c = std::towupper(c); }
void CDuiString::MakeLower() { for (auto& c : m_s) c = std::towlower(c); }

CDuiString CDuiString::Left(int len) const {
  // Left(-3) gives empty and Left(99) on "abc" gives "abc".
  return m_s.substr(0, std::clamp(len, 0, GetLength()));
}

CDuiString CDuiString::Mid(int pos, int len) const {
  if (pos < 0) pos = 0;
  // A negative pos counts as 0 and a pos past the end gives empty. A negative len takes the rest,
  // and substr trims any len that runs past the end.
  if (pos >= GetLength()) return CDuiString();
  return m_s.substr(pos, len < 0 ? std::wstring::npos : static_cast<size_t>(len));
}

CDuiString CDuiString::Right(int len) const {
  // Right(2) on "abcd" gives "cd"; Right(-1) gives empty.
  len = std::clamp(len, 0, GetLength());
  return m_s.substr(m_s.size() - len);
}

int CDuiString::Find(wchar_t ch, int pos) const {
  if (pos < 0 || pos > GetLength()) return -1;
  size_t i = m_s.find(ch, pos);
  return i == std::wstring::npos ? -1 : static_cast<int>(i);
}

int CDuiString::Find(const wchar_t* s, int pos) const {
  // pos may equal the length: Find(L"", 3) on "abc" returns 3.
  if (!s || pos < 0 || pos > GetLength()) return -1;
  size_t i = m_s.find(s, pos);
  return i == std::wstring::npos ? -1 : static_cast<int>(i);
}

int CDuiString::ReverseFind(wchar_t ch) const {
  size_t i = m_s.rfind(ch);
  return i == std::wstring::npos ? -1 : static_cast<int>(i);
}

int CDuiString::Replace(const wchar_t* from, const wchar_t* to) {
  if (!from || !*from) return 0;
  std::wstring f(from), t(to ? to : L"");
  int count = 0;
  // The search resumes after the inserted text, so a replacement containing from is not scanned
  // again. Replacing "a" with "aa" in "aa" gives "aaaa" and returns 2.
  for (size_t i = m_s.find(f); i != std::wstring::npos; i = m_s.find(f, i + t.size())) {
    m_s.replace(i, f.size(), t);
    ++count;
  }
  return count;
}

// Returns the length of the newly formatted text.
int CDuiString::FormatV(const wchar_t* fmt, va_list args) {
  m_s = FormatWideV(fmt, args);
  return GetLength();
}

int CDuiString::Format(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = FormatV(fmt, args);
  va_end(args);
  return n;
}

// Behaves exactly like Format.
int CDuiString::SmallFormat(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = FormatV(fmt, args);
  va_end(args);
  return n;
}

}  // namespace DuiLib
