/*
 * Formats a wide printf-style string into a std::wstring, growing a buffer until the whole result
 * fits.
 */
#include "UIFormat.h"

#include <vector>

#include "windows.h"

namespace DuiLib {

std::wstring FormatWideV(const wchar_t* fmt, va_list args) {
  if (!fmt) return std::wstring();
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    int n = _vsnwprintf(buf.data(), buf.size(), fmt, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::wstring(buf.data(), n);
    // The buffer grows 256, 1024 and so on up to 1<<20 characters; past that, the truncated output
    // is returned.
    if (buf.size() >= (1u << 20)) return std::wstring(buf.data(), buf.size() - 1);
    buf.resize(buf.size() * 4);
  }
}

}  // namespace DuiLib
