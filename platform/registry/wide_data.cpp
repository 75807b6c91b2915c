/*
 * Translates registry value data between its stored UTF-16LE bytes and the wchar_t view of the W
 * calls. Non-string types pass through byte for byte. The size from WideSizeOf is exactly the
 * count CopyWideView writes, so a caller sizes out with the first before calling the second.
 */
#include "wide_data.h"

#include <cstring>
#include <string>

#include "text.h"

namespace layer::reg {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

namespace {

// A stored string's UTF-16 units, and whether the W view adds a terminator (its last character is none).
size_t UnitsOf(const std::vector<BYTE>& stored) { return stored.size() / 2; }
bool AddsTerminator(const std::vector<BYTE>& stored) {
  size_t units = UnitsOf(stored);
  return units && (stored[2 * units - 2] | stored[2 * units - 1]) != 0;
}

}  // namespace

DWORD WideSizeOf(DWORD type, const std::vector<BYTE>& stored) {
  if (!IsStringType(type)) return static_cast<DWORD>(stored.size());
  // Stored "AB" without a terminator is 2 units with a nonzero last unit, so it gives 3
  // characters, 3 * sizeof(wchar_t) bytes. Empty data adds no terminator.
  size_t chars = layer::Utf16LeChars(stored.data(), UnitsOf(stored)) + AddsTerminator(stored);
  return static_cast<DWORD>(chars * sizeof(wchar_t));
}

void CopyWideView(DWORD type, const std::vector<BYTE>& stored, BYTE* out) {
  if (!IsStringType(type)) {
    if (!stored.empty()) std::memcpy(out, stored.data(), stored.size());
    return;
  }
  size_t chars = layer::DecodeUtf16Le(stored.data(), UnitsOf(stored), out);
  if (AddsTerminator(stored)) std::memset(out + chars * sizeof(wchar_t), 0, sizeof(wchar_t));
}

std::vector<BYTE> StoredOfWideView(DWORD type, const BYTE* data, DWORD size) {
  if (!data || size == 0) return {};
  if (!IsStringType(type)) return std::vector<BYTE>(data, data + size);
  // size / sizeof(wchar_t) drops a partial last character. A terminator is stored only if the
  // caller's data holds one.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
  return ToUtf16le(text);
}

}  // namespace layer::reg
