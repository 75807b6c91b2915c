// UTF-8 / UTF-16 / wchar_t conversions and the code-page functions (every code page of this build is UTF-8).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "layer/text.h"
#include "win/kernel.h"
#include "win/strings.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kBlock = 8;  // characters the ASCII runs check at once

bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }
bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

template <class Unit>
uint32_t CodeOf(Unit u) {
  return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(u));
}

// Whether the block at p is all ASCII.
template <class Unit>
bool AsciiBlock(const Unit* p) {
  uint32_t any = 0;
  #pragma GCC unroll 8
  for (size_t k = 0; k < kBlock; ++k) any |= CodeOf(p[k]);
  return any < 0x80;
}

// The length of the run of ASCII at the start of p[0, n), a block at a time while it lasts.
template <class Unit>
size_t AsciiRun(const Unit* p, size_t n) {
  size_t i = 0;
  while (i + kBlock <= n && AsciiBlock(p + i)) i += kBlock;
  while (i < n && CodeOf(p[i]) < 0x80) ++i;
  return i;
}

// The same run copied to out, a character for each.
template <class From, class To>
size_t CopyAsciiRun(const From* p, size_t n, To* out) {
  size_t i = 0;
  for (; i + kBlock <= n && AsciiBlock(p + i); i += kBlock) {
    #pragma GCC unroll 8
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<To>(p[i + k]);
  }
  for (; i < n && CodeOf(p[i]) < 0x80; ++i) out[i] = static_cast<To>(p[i]);
  return i;
}

// Decodes UTF-8, appending to out; each maximal invalid subsequence becomes one U+FFFD. Returns false if any
// was invalid. The output is sized once (a character per byte at most) and cut to what was written.
bool DecodeUtf8(std::string_view in, std::wstring& out) {
  bool valid = true;
  size_t start = out.size();
  out.resize(start + in.size());
  wchar_t* o = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0, n = in.size();
  while (i < n) {
    size_t run = CopyAsciiRun(p + i, n - i, o);
    o += run;
    i += run;
    if (i == n) break;
    unsigned char b = p[i];
    int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    char32_t c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    size_t j = 1;
    for (; length && j < static_cast<size_t>(length) && i + j < n; ++j) {
      unsigned char next = p[i + j];
      // The second byte's range excludes overlongs, surrogates and values above U+10FFFF.
      unsigned char low = 0x80, high = 0xBF;
      if (j == 1) {
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
      }
      if (next < low || next > high) break;
      c = (c << 6) | (next & 0x3F);
    }
    if (length && j == static_cast<size_t>(length)) {
      *o++ = static_cast<wchar_t>(c);
      i += j;
    } else {
      *o++ = static_cast<wchar_t>(kReplacement);
      valid = false;
      i += length ? j : 1;
    }
  }
  out.resize(o - out.data());
  return valid;
}

// The character at in[i] as UTF-8 encodes it: a UTF-16 surrogate pair stored in two wchar_t is joined (*units
// 2), other non-scalars are U+FFFD (*valid false).
char32_t WideCharAt(std::wstring_view in, size_t i, size_t* units, bool* valid) {
  char32_t c = static_cast<char32_t>(in[i]);
  *units = 1;
  if (IsHigh(c) && i + 1 < in.size() && IsLow(static_cast<char32_t>(in[i + 1]))) {
    *units = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(in[i + 1]) - 0xDC00);
  }
  if (IsScalar(c)) return c;
  *valid = false;
  return kReplacement;
}

size_t Utf8Bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

char* PutUtf8(char32_t c, char* o) {
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *o++ = static_cast<char>(0xC0 | (c >> 6));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (c >> 12));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (c >> 18));
    *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return o;
}

// Encodes wide text as UTF-8, appending to out (see WideCharAt). Returns false if any was invalid. A first
// pass measures the bytes, so the output is sized once; ASCII runs are copied as they are.
bool EncodeUtf8(std::wstring_view in, std::string& out) {
  bool valid = true;
  size_t n = in.size(), bytes = 0, units = 0;
  for (size_t i = 0; i < n; i += units) {
    size_t run = AsciiRun(in.data() + i, n - i);
    bytes += run;
    i += run;
    if (i == n) break;
    bytes += Utf8Bytes(WideCharAt(in, i, &units, &valid));
  }
  size_t start = out.size();
  out.resize(start + bytes);
  char* o = out.data() + start;
  for (size_t i = 0; i < n; i += units) {
    size_t run = CopyAsciiRun(in.data() + i, n - i, o);
    o += run;
    i += run;
    if (i == n) break;
    o = PutUtf8(WideCharAt(in, i, &units, &valid), o);
  }
  return valid;
}

char16_t Utf16LeUnit(const unsigned char* p, size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    char16_t unit;
    std::memcpy(&unit, p + 2 * i, sizeof unit);
    return unit;
  }
  return static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

void PutWide(char32_t c, unsigned char* o) {
  wchar_t w = static_cast<wchar_t>(c);
  std::memcpy(o, &w, sizeof w);
}

// Decodes count UTF-16 units (unitAt(i) gives unit i) into out, room for count wchar_t at any alignment: pairs
// are joined, unpaired surrogates are U+FFFD. Returns the characters written.
template <class UnitAt>
size_t DecodeUtf16(size_t count, UnitAt unitAt, void* out) {
  auto* o = static_cast<unsigned char*>(out);
  size_t chars = 0, i = 0;
  while (i < count) {
    char32_t c = unitAt(i++);
    if (c >= 0xD800 && c <= 0xDFFF) {
      char32_t low = i < count ? unitAt(i) : 0;
      if (IsHigh(c) && IsLow(low)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    }
    PutWide(c, o + chars++ * sizeof(wchar_t));
  }
  return chars;
}

bool KnownCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

}  // namespace

namespace layer {

void AppendUtf8(std::wstring_view text, std::string& out) { EncodeUtf8(text, out); }

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  EncodeUtf8(text, out);
  return out;
}

void AppendFromUtf8(std::string_view text, std::wstring& out) { DecodeUtf8(text, out); }

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  DecodeUtf8(text, out);
  return out;
}

std::u16string ToUtf16(std::wstring_view text) {
  size_t units = text.size();
  for (wchar_t w : text) units += static_cast<char32_t>(w) >= 0x10000 && static_cast<char32_t>(w) <= 0x10FFFF;
  std::u16string out(units, u'\0');
  char16_t* o = out.data();
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(c < 0x10000 ? c : kReplacement);
    }
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  std::wstring out(text.size(), L'\0');
  out.resize(DecodeUtf16(text.size(), [&](size_t i) { return text[i]; }, out.data()));
  return out;
}

std::wstring FromUtf16Le(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t units = 0;
  while (units < size / 2 && Utf16LeUnit(p, units) != 0) ++units;
  std::wstring out(units, L'\0');
  out.resize(DecodeUtf16Le(p, units, out.data()));
  return out;
}

size_t Utf16LeChars(const void* bytes, size_t units) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t chars = units;
  for (size_t i = 0; i + 1 < units; ++i) {
    if (IsHigh(Utf16LeUnit(p, i)) && IsLow(Utf16LeUnit(p, i + 1))) {
      --chars;
      ++i;
    }
  }
  return chars;
}

size_t DecodeUtf16Le(const void* bytes, size_t units, void* out) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return DecodeUtf16(units, [p](size_t i) { return Utf16LeUnit(p, i); }, out);
}

}  // namespace layer

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR destination,
                        int destinationChars) {
  if (!KnownCodePage(codePage) || !source || sourceBytes == 0 || sourceBytes < -1 || destinationChars < 0 ||
      (destinationChars > 0 && !destination) || (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS))) {
    SetLastError(flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS) ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1: the text and its terminator.
  size_t length = sourceBytes == -1 ? strlen(source) + 1 : static_cast<size_t>(sourceBytes);
  std::wstring wide;
  if (!DecodeUtf8(std::string_view(source, length), wide) && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (destinationChars == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(destinationChars)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  wmemcpy(destination, wide.data(), wide.size());
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR destination,
                        int destinationBytes, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  // UTF-8 takes no default character (as on the platform).
  if (!KnownCodePage(codePage) || !source || sourceChars == 0 || sourceChars < -1 || destinationBytes < 0 ||
      (destinationBytes > 0 && !destination) || defaultChar || usedDefaultChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & ~(WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t length = sourceChars == -1 ? wcslen(source) + 1 : static_cast<size_t>(sourceChars);
  std::string narrow;
  if (!EncodeUtf8(std::wstring_view(source, length), narrow) && (flags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (destinationBytes == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(destinationBytes)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(destination, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}
