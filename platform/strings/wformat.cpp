// The printf formatter of the platform's C run-time, for wide and narrow formats (see layer/wformat.h).
// Numbers are formatted by snprintf with a rebuilt narrow conversion; strings are placed here.
#include "layer/wformat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "layer/text.h"

namespace layer {
namespace {

// Widths and precisions beyond this are taken as this (a runaway "*" argument must not exhaust memory).
constexpr int kMaxWidth = 1 << 16;

enum class Size { Default, Short, Char, Long32, LongLong, Pointer, LongDouble };

template <class CharT>
struct Formatter {
  std::basic_string<CharT> out;

  // Appends spaces so a field of `length` characters fills `width`; an unset width (-1), or one no
  // larger than `length`, adds nothing. For example, length 3 and width 5 give 2 spaces.
  void Pad(size_t length, int width) {
    if (width > 0 && static_cast<size_t>(width) > length) out.append(static_cast<size_t>(width) - length, CharT(' '));
  }

  // Right-justifies unless the '-' flag was given. The '0' flag is not applied to text fields.
  void PutText(const std::basic_string<CharT>& text, int width, bool left) {
    if (!left) Pad(text.size(), width);
    out += text;
    if (left) Pad(text.size(), width);
  }

  // Each byte goes through unsigned char, so a byte above 0x7F becomes a positive wide value
  // instead of a sign-extended negative one. Text from snprintf for numbers and pointers is ASCII.
  void PutAscii(const char* text) {
    for (; *text; ++text) out += static_cast<CharT>(static_cast<unsigned char>(*text));
  }

  // A narrow argument is copied as is into narrow output and read as UTF-8 for wide output.
  static std::basic_string<CharT> Convert(std::string_view narrow) {
    if constexpr (sizeof(CharT) == 1) {
      return std::string(narrow);
    } else {
      return FromUtf8(narrow);
    }
  }
  // A wide argument is encoded as UTF-8 for narrow output and copied as is into wide output.
  static std::basic_string<CharT> Convert(std::wstring_view wide) {
    if constexpr (sizeof(CharT) == 1) {
      return ToUtf8(wide);
    } else {
      return std::wstring(wide);
    }
  }

  // Makes one pass over the format. Literal characters are copied, and each '%' spec is read as
  // flags, width, precision, size and conversion, in that order. Arguments are taken in the order
  // the specs ask for them, so a '*' width or precision takes its int before the value it applies
  // to.
  void Run(const CharT* format, va_list args) {
    if (!format) return;
    for (const CharT* p = format; *p;) {
      if (*p != CharT('%')) {
        out += *p++;
        continue;
      }
      // The start of the spec is kept so that a spec cut short or unknown can be copied verbatim.
      const CharT* specStart = p++;
      // Flags are kept narrow because they are replayed into the snprintf spec for numbers.
      std::string flags;
      while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') flags += static_cast<char>(*p++);
      int width = -1;
      // A '*' width comes from the next int argument. A negative value means left-justify with its
      // magnitude.
      if (*p == '*') {
        width = va_arg(args, int);
        if (width < 0) {
          flags += '-';
          // INT32_MIN has no positive int to negate to, so it becomes kMaxWidth.
          width = width == INT32_MIN ? kMaxWidth : -width;
        }
        ++p;
      } else {
        // The width is clamped at each digit, so a long digit run cannot overflow int; "99999999"
        // stops at 65536. A leading '0' was already taken as a flag, so "%05d" gives flag "0" and
        // width 5.
        for (width = 0; *p >= '0' && *p <= '9'; ++p) width = std::min(kMaxWidth, width * 10 + (*p - '0'));
        // No digits means no width; -1 keeps it out of padding and out of the snprintf spec.
        if (width == 0) width = -1;
      }
      width = std::min(width, kMaxWidth);
      int precision = -1;
      if (*p == '.') {
        ++p;
        if (*p == '*') {
          // A negative '*' precision stays negative, which means unset both for string truncation
          // and for the rebuilt numeric spec.
          precision = va_arg(args, int);
          ++p;
        } else {
          // "." with no digits is precision 0, so "%.s" prints nothing of its string.
          for (precision = 0; *p >= '0' && *p <= '9'; ++p) precision = std::min(kMaxWidth, precision * 10 + (*p - '0'));
        }
        precision = std::min(precision, kMaxWidth);
      }
      Size size = Size::Default;
      int wideness = 0;  // -1 narrow, +1 wide, 0 the format's own
      // 'h' and 'hh' make %c and %s narrow.
      if (*p == 'h') {
        ++p;
        size = Size::Short;
        wideness = -1;
        if (*p == 'h') {
          ++p;
          size = Size::Char;
        }
      } else if (*p == 'l') {
        ++p;
        size = Size::Long32;
        wideness = 1;
        if (*p == 'l') {
          ++p;
          size = Size::LongLong;
        }
      } else if (*p == 'w') {
        ++p;
        wideness = 1;
      } else if (*p == 'L') {
        ++p;
        size = Size::LongDouble;
      } else if (*p == 'z' || *p == 't' || *p == 'j') {
        ++p;
        size = Size::Pointer;
      } else if (*p == 'I') {
        if (p[1] == '6' && p[2] == '4') {
          p += 3;
          size = Size::LongLong;
        } else if (p[1] == '3' && p[2] == '2') {
          p += 3;
          size = Size::Default;
        } else {
          ++p;
          size = Size::Pointer;
        }
      }
      CharT conversion = *p;
      // The format ended inside a spec: the partial spec is copied as written and formatting
      // stops.
      if (!conversion) {
        out.append(specStart, p);
        break;
      }
      ++p;
      bool left = flags.find('-') != std::string::npos;
      // In a wide format the plain forms are wide; in a narrow one they are narrow; upper case swaps.
      bool ownWide = sizeof(CharT) != 1;
      switch (conversion) {
        case '%':
          out += CharT('%');
          break;
        case 'c':
        case 'C': {
          int value = va_arg(args, int);
          // An explicit modifier decides the width. Otherwise 'c' in a wide format or 'C' in a
          // narrow one is wide; for example, "%C" in a narrow format takes a wide character.
          bool wide = wideness ? wideness > 0 : (conversion == 'c') == ownWide;
          std::basic_string<CharT> text;
          if (wide) {
            // The storage of the promoted int is read as one wchar_t.
            text = Convert(std::wstring_view(reinterpret_cast<const wchar_t*>(&value), 1));
          } else {
            // A narrow character is the low byte of the int.
            char c = static_cast<char>(value);
            text = Convert(std::string_view(&c, 1));
          }
          PutText(text, width, left);
          break;
        }
        case 's':
        case 'S': {
          // The string argument is read as an untyped pointer, and its width is chosen by the same
          // rule as %c.
          const void* pointer = va_arg(args, const void*);
          bool wide = wideness ? wideness > 0 : (conversion == 's') == ownWide;
          std::basic_string<CharT> text;
          // A null string prints "(null)", padded like any other text.
          if (!pointer) {
            text = Convert(std::string_view("(null)"));
          } else if (wide) {
            const auto* s = static_cast<const wchar_t*>(pointer);
            size_t n = 0;
            while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
            text = Convert(std::wstring_view(s, n));
          } else {
            const auto* s = static_cast<const char*>(pointer);
            size_t n = 0;
            while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
            text = Convert(std::string_view(s, n));
          }
          PutText(text, width, left);
          break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
          bool isSigned = conversion == 'd' || conversion == 'i';
          long long value;
          switch (size) {
            case Size::LongLong:
            case Size::Pointer:
              value = va_arg(args, long long);
              break;
            default: {
              int v = va_arg(args, int);
              // 'h' and 'hh' cut the int to short or char range, with sign or zero extension by
              // conversion; "%hhu" of 300 gives 44.
              if (size == Size::Short) v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
              if (size == Size::Char) v = isSigned ? static_cast<signed char>(v) : static_cast<unsigned char>(v);
              // Unsigned values widen through unsigned, so -1 printed with %u becomes 4294967295,
              // not a negative long long.
              value = isSigned ? static_cast<long long>(v) : static_cast<long long>(static_cast<unsigned>(v));
            }
          }
          // Every integer is passed as long long, so the rebuilt spec always carries "ll" whatever
          // size was parsed.
          std::string spec = "%" + flags;
          if (width >= 0) spec += std::to_string(width);
          if (precision >= 0) spec += "." + std::to_string(precision);
          spec += "ll";
          spec += static_cast<char>(conversion);
          Number(spec, value);
          break;
        }
        case 'p': {
          const void* pointer = va_arg(args, const void*);
          // The pointer is printed as 16 upper-case hex digits through a "%s" spec, so flags and
          // width pad it; precision is not used.
          std::string spec = "%" + flags + (width >= 0 ? std::to_string(width) : "") + "s";
          char digits[32];
          snprintf(digits, sizeof digits, "%016llX",
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
          Number(spec, digits);
          break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
          // 'L' is added only for LongDouble; every other size reads a double.
          std::string spec = "%" + flags;
          if (width >= 0) spec += std::to_string(width);
          if (precision >= 0) spec += "." + std::to_string(precision);
          if (size == Size::LongDouble) {
            spec += 'L';
            spec += static_cast<char>(conversion);
            Number(spec, va_arg(args, long double));
          } else {
            spec += static_cast<char>(conversion);
            Number(spec, va_arg(args, double));
          }
          break;
        }
        default:
          // %n and unknown conversions: copied as written, no argument taken.
          out.append(specStart, p);
          break;
      }
    }
  }

  template <class T>
  void Number(const std::string& spec, T value) {
    // Formats into a 128-byte stack buffer first.
    char small[128];
    int n = snprintf(small, sizeof small, spec.c_str(), value);
    // A negative result from snprintf drops the field.
    if (n < 0) return;
    // A result equal to the buffer size was truncated, since the terminator also needs room. In
    // that case the field is formatted again into a heap string of exactly n + 1 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
      PutAscii(small);
      return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    snprintf(big.data(), big.size(), spec.c_str(), value);
    PutAscii(big.c_str());
  }
};

}  // namespace

namespace {

// The formatter consumes a copy of the list, so the caller's va_list is not advanced.
template <typename Char>
std::basic_string<Char> Run(const Char* format, va_list args) {
  Formatter<Char> f;
  va_list copy;
  va_copy(copy, args);
  f.Run(format, copy);
  va_end(copy);
  return std::move(f.out);
}

}  // namespace

// The overload, and so the Formatter instantiation, is chosen by the format's character type.
std::wstring FormatV(const wchar_t* format, va_list args) { return Run(format, args); }
std::string FormatV(const char* format, va_list args) { return Run(format, args); }

// A variadic front for FormatV; the list is ended only after the string is built.
std::wstring Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = FormatV(format, args);
  va_end(args);
  return s;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

}  // namespace layer
