// The C run-time's string functions as the platform defines them, on the layer's formatter.
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "layer/wformat.h"
#include "win/strings.h"

namespace {

// Copies a formatted text into buffer[size]: the whole text with its terminator, or (truncate) as much
// as fits, or nothing (an empty string). Returns the length written, or -1 when it did not fit.
template <class CharT>
int Place(const std::basic_string<CharT>& text, CharT* buffer, size_t size, bool truncate) {
  // A null or zero-sized buffer gives -1 with errno EINVAL and writes nothing.
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  // The text fits only with room for its terminator: "abc" fits a size of 4 but not a size of 3.
  if (text.size() < size) {
    std::char_traits<CharT>::copy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
  }
  // When the text doesn't fit, truncate keeps size-1 characters (STRUNCATE). Otherwise the buffer
  // becomes an empty string (ERANGE).
  size_t n = truncate ? size - 1 : 0;
  std::char_traits<CharT>::copy(buffer, text.data(), n);
  buffer[n] = 0;
  errno = truncate ? STRUNCATE : ERANGE;
  return -1;
}

// _snwprintf: at most count characters; the terminator only when there is room; -1 when cut.
template <class CharT>
int PlaceCounted(const std::basic_string<CharT>& text, CharT* buffer, size_t count) {
  if (!buffer && count > 0) return -1;
  // "hello" with a count of 5 is copied without a terminator and gives 5. With a count of 4, four
  // characters are copied and the result is -1. A count of 0 gives -1 for any non-empty text.
  if (text.size() > count) {
    std::char_traits<CharT>::copy(buffer, text.data(), count);
    return -1;
  }
  std::char_traits<CharT>::copy(buffer, text.data(), text.size());
  if (text.size() < count) buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

// Shared by the copy and append functions. offset is where source goes (0 for a copy, the current
// length for an append). count limits the characters taken from source; _TRUNCATE takes all of
// them and cuts on overflow.
template <class CharT>
errno_t Copy(CharT* destination, size_t size, const CharT* source, size_t count, size_t offset) {
  if (!destination || size == 0) return EINVAL;
  if (!source) {
    destination[0] = 0;
    return EINVAL;
  }
  // An offset of size or more means no terminator was found within size. The destination is
  // cleared and EINVAL is returned.
  if (offset >= size) {
    destination[0] = 0;
    return EINVAL;
  }
  bool truncate = count == _TRUNCATE;
  size_t length = 0;
  while ((truncate || length < count) && source[length]) ++length;
  // Needs offset + length + 1 <= size. With a size of 8, an offset of 3 and a length of 5, this
  // fails.
  if (offset + length >= size) {
    if (truncate) {
      // Fills up to size-1 and terminates. Without truncation the whole destination is cleared
      // instead.
      length = size - 1 - offset;
      std::char_traits<CharT>::copy(destination + offset, source, length);
      destination[offset + length] = 0;
      return STRUNCATE;
    }
    destination[0] = 0;
    return ERANGE;
  }
  std::char_traits<CharT>::copy(destination + offset, source, length);
  destination[offset + length] = 0;
  return 0;
}

// Bounded by size and returns size when no terminator is found, which Copy treats as invalid.
size_t Length(const wchar_t* s, size_t size) {
  size_t n = 0;
  while (n < size && s[n]) ++n;
  return n;
}
size_t Length(const char* s, size_t size) {
  size_t n = 0;
  while (n < size && s[n]) ++n;
  return n;
}

// Builds the digits lowest first, prepending each one. The do-while gives "0" for 0. A radix
// outside 2–36 gives an empty string.
template <class T>
std::wstring ToText(T value, int radix, bool negative) {
  if (radix < 2 || radix > 36) return L"";
  std::wstring digits;
  do {
    int d = static_cast<int>(value % static_cast<T>(radix));
    // Digits above 9 are lowercase letters: 255 in base 16 is "ff".
    digits.insert(digits.begin(), static_cast<wchar_t>(d < 10 ? L'0' + d : L'a' + d - 10));
    value /= static_cast<T>(radix);
  } while (value);
  if (negative) digits.insert(digits.begin(), L'-');
  return digits;
}

// A null buffer is returned without writing. Otherwise the buffer must hold the text and its
// terminator.
wchar_t* PutNumber(const std::wstring& text, wchar_t* buffer) {
  if (!buffer) return buffer;
  wmemcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

}  // namespace

int vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
  // A null format clears the first character when a buffer is given and returns -1.
  if (!format) return buffer && size ? (buffer[0] = 0, -1) : -1;
  return Place(layer::FormatV(format, args), buffer, size, false);
}

int swprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vswprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  return PlaceCounted(layer::FormatV(format, args), buffer, count);
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vsnwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, va_list args) {
  std::wstring text = layer::FormatV(format, args);
  // The text is cut to count characters, which then fit with their terminator, yet the result is
  // -1.
  if (count != _TRUNCATE && count < size && text.size() > count) {
    // At most count characters, then the terminator.
    text.resize(count);
    Place(text, buffer, size, false);
    return -1;
  }
  // Otherwise the whole text is written if it fits. With _TRUNCATE it is cut to size-1.
  return Place(text, buffer, size, count == _TRUNCATE);
}

int _snwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf_s(buffer, size, count, format, args);
  va_end(args);
  return n;
}

// wsprintfW writes at most 1024 characters with the terminator.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  std::wstring text = layer::FormatV(format, args);
  // 1023 characters plus the terminator make the 1024 limit.
  if (text.size() > 1023) text.resize(1023);
  // A null buffer gives 0.
  if (!buffer) return 0;
  wmemcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}

int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  if (!format) return buffer && size ? (buffer[0] = 0, -1) : -1;
  return Place(layer::FormatV(format, args), buffer, size, false);
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return PlaceCounted(layer::FormatV(format, args), buffer, count);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

errno_t wcscpy_s(wchar_t* destination, size_t size, const wchar_t* source) {
  // SIZE_MAX - 1 is a count no string reaches and is not _TRUNCATE, so a source that doesn't fit
  // gives ERANGE rather than truncation.
  return Copy(destination, size, source, SIZE_MAX - 1, 0);
}
errno_t wcsncpy_s(wchar_t* destination, size_t size, const wchar_t* source, size_t count) {
  return Copy(destination, size, source, count, 0);
}
errno_t wcscat_s(wchar_t* destination, size_t size, const wchar_t* source) {
  if (!destination || size == 0) return EINVAL;
  // Appends at the current length, which Length caps at size.
  return Copy(destination, size, source, SIZE_MAX - 1, Length(destination, size));
}
errno_t strcpy_s(char* destination, size_t size, const char* source) {
  return Copy(destination, size, source, SIZE_MAX - 1, 0);
}
errno_t strncpy_s(char* destination, size_t size, const char* source, size_t count) {
  return Copy(destination, size, source, count, 0);
}
errno_t strcat_s(char* destination, size_t size, const char* source) {
  if (!destination || size == 0) return EINVAL;
  return Copy(destination, size, source, SIZE_MAX - 1, Length(destination, size));
}

int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) {
  // Two null pointers compare equal. One null pointer gives INT_MAX.
  if (!a || !b) return a == b ? 0 : INT_MAX;
  for (size_t i = 0; i < count; ++i) {
    wint_t x = towlower(static_cast<wint_t>(a[i])), y = towlower(static_cast<wint_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Equal up to both terminators.
    if (!x) return 0;
  }
  return 0;
}
// SIZE_MAX acts as no limit: the comparison ends at a terminator or a difference.
int _wcsicmp(const wchar_t* a, const wchar_t* b) { return _wcsnicmp(a, b, SIZE_MAX); }

int _strnicmp(const char* a, const char* b, size_t count) {
  if (!a || !b) return a == b ? 0 : INT_MAX;
  for (size_t i = 0; i < count; ++i) {
    int x = tolower(static_cast<unsigned char>(a[i])), y = tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}
int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, SIZE_MAX); }

int lstrlenW(LPCWSTR text) { return text ? static_cast<int>(wcslen(text)) : 0; }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  // A null string counts as empty, and the result is reduced to -1, 0 or 1.
  int r = _wcsicmp(a ? a : L"", b ? b : L"");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Decimal with optional blanks and sign, stopping at the first non-digit; 0 when there is no number.
long long _wtoi64(const wchar_t* text) {
  if (!text) return 0;
  // wcstoll saturates at the long long range on overflow.
  return wcstoll(text, nullptr, 10);
}
long _wtol(const wchar_t* text) {
  // LONG is 32-bit on the platform: out-of-range values saturate.
  long long v = _wtoi64(text);
  // "3000000000" gives INT32_MAX, and "-3000000000" gives INT32_MIN.
  return static_cast<long>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
int _wtoi(const wchar_t* text) { return static_cast<int>(_wtol(text)); }

wchar_t* _itow(int value, wchar_t* buffer, int radix) {
  // Negative values are signed only in base 10, as on the platform.
  bool negative = radix == 10 && value < 0;
  // Negating in unsigned keeps INT_MIN exact: -2147483648 gives the magnitude 2147483648. In other
  // bases the bits are used as they are, so -1 in base 16 is "ffffffff".
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  return PutNumber(ToText(magnitude, radix, negative), buffer);
}
wchar_t* _ultow(unsigned long value, wchar_t* buffer, int radix) {
  return PutNumber(ToText(value, radix, false), buffer);
}
wchar_t* _i64tow(long long value, wchar_t* buffer, int radix) {
  bool negative = radix == 10 && value < 0;
  unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  return PutNumber(ToText(magnitude, radix, negative), buffer);
}
errno_t _itow_s(int value, wchar_t* buffer, size_t size, int radix) {
  if (!buffer || size == 0 || radix < 2 || radix > 36) return EINVAL;
  bool negative = radix == 10 && value < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  std::wstring text = ToText(magnitude, radix, negative);
  // Needs size greater than the length: -123 needs at least 5.
  if (text.size() >= size) {
    buffer[0] = 0;
    return ERANGE;
  }
  wmemcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}
