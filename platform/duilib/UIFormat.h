// The one bridge from the kit to the layer's wide formatter.
#pragma once

#include <cstdarg>
#include <string>

namespace DuiLib {
std::wstring FormatWideV(const wchar_t* fmt, va_list args);
}
