// Helpers shared by the file calls.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "win/types.h"

namespace layer::files {

std::string Parent(const std::string& path);
// Sets the last error for errno on path: a missing file is ERROR_FILE_NOT_FOUND when its folder exists,
// ERROR_PATH_NOT_FOUND otherwise.
void SetErrorFor(const std::string& path, int error);
// The Linux path of a Windows path argument (ERROR_INVALID_PARAMETER for NULL).
std::optional<std::string> Map(LPCWSTR path);
// FILE_ATTRIBUTE_* of a file: a folder or an archive, read-only without the owner's write bit,
// hidden when its name starts with ".".
DWORD Attributes(const struct stat& st, const std::string& name);
FILETIME ToFileTime(const timespec& time);

}  // namespace layer::files
