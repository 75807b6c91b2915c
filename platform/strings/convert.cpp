// UTF-8 / UTF-16 / wchar_t conversions and the code-page functions (every code page of this build is UTF-8).
#include <cstring>
#include <string>

#include "layer/text.h"
#include "win/kernel.h"
#include "win/strings.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Decodes UTF-8; each maximal invalid subsequence becomes one U+FFFD. Returns false if any was invalid.
bool DecodeUtf8(std::string_view in, std::wstring& out) {
  bool valid = true;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    char32_t c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    size_t j = 1;
    for (; length && j < static_cast<size_t>(length) && i + j < in.size(); ++j) {
      unsigned char n = static_cast<unsigned char>(in[i + j]);
      // The second byte's range excludes overlongs, surrogates and values above U+10FFFF.
      unsigned char low = 0x80, high = 0xBF;
      if (j == 1) {
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
      }
      if (n < low || n > high) break;
      c = (c << 6) | (n & 0x3F);
    }
    if (length && j == static_cast<size_t>(length)) {
      out += static_cast<wchar_t>(c);
      i += j;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      valid = false;
      i += length ? j : 1;
    }
  }
  return valid;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Encodes wide text; a UTF-16 surrogate pair stored in two wchar_t is joined, other non-scalars become
// U+FFFD. Returns false if any was invalid.
bool EncodeUtf8(std::wstring_view in, std::string& out) {
  bool valid = true;
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = static_cast<char32_t>(in[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) {
      char32_t low = static_cast<char32_t>(in[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), out);
        ++i;
        continue;
      }
    }
    if (!IsScalar(c)) {
      c = kReplacement;
      valid = false;
    }
    AppendUtf8(c, out);
  }
  return valid;
}

bool KnownCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

}  // namespace

namespace layer {

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  EncodeUtf8(text, out);
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  DecodeUtf8(text, out);
  return out;
}

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c < 0x10000 ? c : kReplacement);
    }
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::wstring FromUtf16Le(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (unit == 0) break;
    units += unit;
  }
  return FromUtf16(units);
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
