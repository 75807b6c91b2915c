// Value data between the database (the platform's bytes: UTF-16LE strings) and the W calls, whose
// string data is wchar_t text measured in sizeof(wchar_t) bytes per character.
#pragma once

#include <vector>

#include "win/registry.h"

namespace layer::reg {

bool IsStringType(DWORD type);
// The size of the bytes a W call hands out, and those bytes written to out (that many, any alignment); a string
// that was stored without its terminator gets one.
DWORD WideSizeOf(DWORD type, const std::vector<BYTE>& stored);
void CopyWideView(DWORD type, const std::vector<BYTE>& stored, BYTE* out);
// The bytes stored for the data of a W call (a partial last wchar_t is dropped).
std::vector<BYTE> StoredOfWideView(DWORD type, const BYTE* data, DWORD size);

}  // namespace layer::reg
