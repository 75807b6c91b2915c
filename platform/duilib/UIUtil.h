// Small parsing and conversion helpers shared by the kit's sources.
#pragma once

#include <string>

#include "UIString.h"
#include "layer/text.h"

namespace DuiLib {

std::string ToUtf8(const wchar_t* s);
using layer::FromUtf8;  // one decoding pass, no temporary copy of the bytes

// Skin coordinates and sizes are bounded to +-kMaxCoord, so sums over a whole skin stay in an int.
const int kMaxCoord = 16384;
// "l,t,r,b" (missing parts are 0), each bounded like ParseCoord.
RECT ParseRect(const wchar_t* s);
// "cx,cy".
SIZE ParseSize(const wchar_t* s);
// "#AARRGGBB", "#RRGGBB" (opaque), "0xAARRGGBB"; false when not a colour.
bool ParseColor(const wchar_t* s, DWORD& argb);
bool ParseBool(const wchar_t* s);
int ParseInt(const wchar_t* s);
// ParseInt bounded to +-kMaxCoord.
int ParseCoord(const wchar_t* s);

// Reads name='value' pairs of an attribute list ("file='a.png' source='0,0,1,1'" or name="value").
// Calls fn(name, value) for each pair; stops and returns false at a malformed list.
template <class Fn>
bool ForEachQuotedPair(const wchar_t* list, Fn fn) {
  std::wstring s(list ? list : L"");
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\r' || s[i] == L'\n')) ++i;
    if (i >= s.size()) return true;
    size_t eq = s.find(L'=', i);
    if (eq == std::wstring::npos) return false;
    std::wstring name = s.substr(i, eq - i);
    while (!name.empty() && name.back() == L' ') name.pop_back();
    size_t q = eq + 1;
    while (q < s.size() && s[q] == L' ') ++q;
    if (q >= s.size() || (s[q] != L'\'' && s[q] != L'"')) return false;
    wchar_t quote = s[q];
    size_t end = s.find(quote, q + 1);
    if (end == std::wstring::npos) return false;
    fn(name, s.substr(q + 1, end - q - 1));
    i = end + 1;
  }
}

}  // namespace DuiLib
