// The file version of a program file, as the UI kit's string.
#pragma once

#include "UIString.h"

// "a.b.c.d" from the fixed file version of the file's version record; empty for a null path, a file
// without a version record or any failure. Double quotes in the path are removed first.
DuiLib::CDuiString GetFileVersionText(const wchar_t* path);
