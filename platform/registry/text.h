// Text at the registry's boundary: string data is UTF-16LE bytes as on the platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "layer/text.h"
#include "win/types.h"

namespace layer::reg {

// UTF-16LE bytes of a wide string, without a terminator.
std::vector<BYTE> ToUtf16le(std::wstring_view text);
// Wide text of UTF-16LE bytes, zero units included; an odd last byte is dropped.
std::wstring FromUtf16le(const BYTE* data, size_t size);
// Simple case folding for name comparison: Latin, Greek, Cyrillic, full-width Latin (CJK has no case).
std::wstring FoldCase(std::wstring_view text);

}  // namespace layer::reg
