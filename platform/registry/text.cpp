/*
 * Converts wide strings to and from UTF-16LE byte vectors, and folds case for name comparison.
 * FoldCase maps each wchar_t through FoldChar on its own, so the folded string always has the
 * input's length.
 */
#include "text.h"

namespace layer::reg {

std::vector<BYTE> ToUtf16le(std::wstring_view text) {
  std::u16string units = layer::ToUtf16(text);
  std::vector<BYTE> out(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    // Low byte first: U+4E2D becomes 0x2D, then 0x4E.
    out[2 * i] = static_cast<BYTE>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(units[i] >> 8);
  }
  return out;
}

std::wstring FromUtf16le(const BYTE* data, size_t size) {
  std::wstring out(size / 2, L'\0');
  // One wchar_t is reserved per unit, and resize trims the string to the count the decoder
  // reports. size / 2 drops an odd last byte.
  out.resize(layer::DecodeUtf16Le(data, size / 2, out.data()));
  return out;
}

static wchar_t FoldChar(wchar_t wc) {
  uint32_t c = static_cast<uint32_t>(wc);
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<wchar_t>(c + 32) : wc;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    // In Latin Extended-A, capitals sit on even code points up to 0x137 and in 0x14A–0x177, but on
    // odd ones in 0x139–0x148 and 0x179–0x17E. So 0x100 → 0x101 and 0x139 → 0x13A.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    bool evenUpper = (c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (c == 0x178) return 0xFF;
    if (evenUpper && c % 2 == 0) return static_cast<wchar_t>(c + 1);
    if (oddUpper && c % 2 == 1) return static_cast<wchar_t>(c + 1);
    return wc;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<wchar_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<wchar_t>(c + 32);
  // 0x400–0x40F lower to 0x450–0x45F, e.g. 0x401 → 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<wchar_t>(c + 32);  // full-width Latin
  return wc;
}

std::wstring FoldCase(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = FoldChar(c);
  return out;
}

}  // namespace layer::reg
