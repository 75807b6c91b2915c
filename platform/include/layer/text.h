// Conversions between wchar_t text and UTF-8 / UTF-16 (on-disk and cross-process formats).
// Invalid input becomes U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace layer {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
// UTF-16LE bytes (as stored in files and mappings), up to the first zero unit or the end.
std::wstring FromUtf16Le(const void* bytes, size_t size);

}  // namespace layer
