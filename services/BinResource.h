// Writes a "BIN" resource of the program out to a file.
#pragma once

#include <string>

// Non-zero when the whole resource was written. A file name without ":" and "\" goes into the temporary
// folder; an empty name gives 0.
int ExtractBinResource(const std::wstring& fileName, int resourceId);
