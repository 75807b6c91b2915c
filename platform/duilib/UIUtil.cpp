/*
 * Turns skin attribute text into numbers, rectangles, sizes, colours and booleans, and wide
 * strings into UTF-8. ParseSize builds on ParseRect and ParseCoord builds on ParseInt, so their
 * coordinates are bounded to plus or minus kMaxCoord.
 */
#include "UIUtil.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

namespace DuiLib {

std::string ToUtf8(const wchar_t* s) {
  if (!s || !*s) return std::string();
  // The first call passes no buffer and gets the length including the terminator, so the string is
  // sized n and then cut to n - 1.
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

RECT ParseRect(const wchar_t* s) {
  long v[4] = {0, 0, 0, 0};
  const wchar_t* p = s ? s : L"";
  for (int i = 0; i < 4 && *p; ++i) {
    wchar_t* end = nullptr;
    // Each number is clamped as it is read. When wcstol consumes nothing the loop stops, so
    // "5,x,7" gives {5,0,0,0}.
    v[i] = std::clamp<long>(std::wcstol(p, &end, 10), -kMaxCoord, kMaxCoord);
    if (end == p) break;
    p = end;
    while (*p == L',' || *p == L' ') ++p;
  }
  return RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
}

SIZE ParseSize(const wchar_t* s) {
  RECT r = ParseRect(s);
  return SIZE{r.left, r.top};
}

bool ParseColor(const wchar_t* s, DWORD& argb) {
  if (!s) return false;
  while (*s == L' ') ++s;
  if (*s == L'#') ++s;
  else if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) s += 2;
  size_t n = 0;
  while (std::iswxdigit(s[n])) ++n;
  if (n == 0 || n > 8) return false;
  argb = static_cast<DWORD>(std::wcstoul(std::wstring(s, n).c_str(), nullptr, 16));
  // Six digits or fewer get opaque alpha, so "#FF0000" gives 0xFFFF0000, while "#80FF0000" keeps
  // alpha 0x80.
  if (n <= 6) argb |= 0xFF000000u;
  return true;
}

bool ParseBool(const wchar_t* s) { return s && std::wcscmp(s, L"true") == 0; }

int ParseInt(const wchar_t* s) {
  return s ? static_cast<int>(std::clamp<long>(std::wcstol(s, nullptr, 10), INT_MIN, INT_MAX)) : 0;
}

int ParseCoord(const wchar_t* s) { return std::clamp(ParseInt(s), -kMaxCoord, kMaxCoord); }

}  // namespace DuiLib
