// The printf formatter of the platform's C run-time. In a wide format %s/%c take wide arguments and
// %S/%C narrow ones (the reverse in a narrow format); %hs/%hc are always narrow, %ls/%lc/%ws always wide.
// Lengths: h, hh, l (32-bit, as LONG), ll, I64, I32, I (pointer size), z. Conversions: d i u o x X c s p
// (16 upper-case hex digits) e E f F g G a A and %%. Flags "-+ #0", width and precision (also "*").
// %n is refused; an unknown conversion is copied as written.
#pragma once

#include <cstdarg>
#include <string>

namespace layer {

std::wstring FormatV(const wchar_t* format, va_list args);
std::wstring Format(const wchar_t* format, ...);
std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...);

}  // namespace layer
