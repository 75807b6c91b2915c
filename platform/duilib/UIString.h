// CDuiString: the kit's wide string.
#pragma once

#include <cstdarg>
#include <string>

#include "windows.h"

namespace DuiLib {

// Wraps a std::wstring: every pointer input treats null as empty, and index access outside the
// string is ignored instead of failing.
class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(const wchar_t* s) : m_s(s ? s : L"") {}
  // The same bounded copy as Assign, stopping at len characters or an earlier NUL.
  CDuiString(const wchar_t* s, int len) { Assign(s, len); }
  CDuiString(wchar_t ch) : m_s(1, ch) {}
  CDuiString(const std::wstring& s) : m_s(s) {}

  void Empty() { m_s.clear(); }
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  // Returns L'\0' for an index out of range; SetAt silently ignores one.
  wchar_t GetAt(int i) const { return i >= 0 && i < GetLength() ? m_s[i] : L'\0'; }
  void SetAt(int i, wchar_t ch) { if (i >= 0 && i < GetLength()) m_s[i] = ch; }
  void Append(const wchar_t* s) { if (s) m_s += s; }
  void Assign(const wchar_t* s, int len = -1);
  const wchar_t* GetData() const { return m_s.c_str(); }
  // The pointer stays valid only until the string is next modified or destroyed.
  operator const wchar_t*() const { return m_s.c_str(); }
  const std::wstring& str() const { return m_s; }

  // Read-only and bounds-checked through GetAt; there is no writable element reference.
  wchar_t operator[](int i) const { return GetAt(i); }
  CDuiString& operator=(const wchar_t* s) { m_s = s ? s : L""; return *this; }
  CDuiString& operator=(wchar_t ch) { m_s.assign(1, ch); return *this; }
  CDuiString& operator+=(const wchar_t* s) { Append(s); return *this; }
  CDuiString& operator+=(const CDuiString& s) { m_s += s.m_s; return *this; }
  CDuiString& operator+=(wchar_t ch) { m_s += ch; return *this; }
  CDuiString operator+(const wchar_t* s) const { CDuiString r(*this); r += s; return r; }
  CDuiString operator+(const CDuiString& s) const { CDuiString r(*this); r += s; return r; }
  friend CDuiString operator+(const wchar_t* a, const CDuiString& b) { CDuiString r(a); r += b; return r; }

  bool operator==(const wchar_t* s) const { return m_s == (s ? s : L""); }
  bool operator!=(const wchar_t* s) const { return !(*this == s); }
  bool operator==(const CDuiString& s) const { return m_s == s.m_s; }
  bool operator!=(const CDuiString& s) const { return m_s != s.m_s; }
  // Compares code units in order, which lets the string serve as a map or set key.
  bool operator<(const CDuiString& s) const { return m_s < s.m_s; }

  // Case-sensitive; the sign follows std::wstring::compare, with null taken as empty.
  int Compare(const wchar_t* s) const { return m_s.compare(s ? s : L""); }
  int CompareNoCase(const wchar_t* s) const;
  void MakeUpper();
  void MakeLower();
  CDuiString Left(int len) const;
  CDuiString Mid(int pos, int len = -1) const;
  CDuiString Right(int len) const;
  int Find(wchar_t ch, int pos = 0) const;
  int Find(const wchar_t* s, int pos = 0) const;
  int ReverseFind(wchar_t ch) const;
  int Replace(const wchar_t* from, const wchar_t* to);

  // printf-style, with the platform's conventions (%s takes a wide string).
  int Format(const wchar_t* fmt, ...);
  int SmallFormat(const wchar_t* fmt, ...);
  int FormatV(const wchar_t* fmt, va_list args);

 private:
  std::wstring m_s;
};

}  // namespace DuiLib
