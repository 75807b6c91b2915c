// Conversions between wchar_t text and UTF-8 / UTF-16 (on-disk and cross-process formats).
// Invalid input becomes U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace layer {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// The same appended to out (a buffer kept between calls).
void AppendUtf8(std::wstring_view text, std::string& out);
void AppendFromUtf8(std::string_view text, std::wstring& out);
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
// UTF-16LE bytes (as stored in files and mappings), up to the first zero unit or the end.
std::wstring FromUtf16Le(const void* bytes, size_t size);
// The wide characters of `units` UTF-16LE units (zero units included), and their decoding into out (room for
// `units` wchar_t, at any alignment; returns the characters written).
size_t Utf16LeChars(const void* bytes, size_t units);
size_t DecodeUtf16Le(const void* bytes, size_t units, void* out);

}  // namespace layer
