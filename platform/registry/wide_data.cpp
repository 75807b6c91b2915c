#include "wide_data.h"

#include <cstring>
#include <string>

#include "text.h"

namespace layer::reg {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> WideViewOf(DWORD type, const std::vector<BYTE>& stored) {
  if (!IsStringType(type)) return stored;
  std::wstring text = FromUtf16le(stored.data(), stored.size());
  if (!text.empty() && text.back() != L'\0') text.push_back(L'\0');
  std::vector<BYTE> out(text.size() * sizeof(wchar_t));
  if (!out.empty()) std::memcpy(out.data(), text.data(), out.size());
  return out;
}

std::vector<BYTE> StoredOfWideView(DWORD type, const BYTE* data, DWORD size) {
  if (!data || size == 0) return {};
  if (!IsStringType(type)) return std::vector<BYTE>(data, data + size);
  std::wstring text(size / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
  return ToUtf16le(text);
}

}  // namespace layer::reg
