// Windows paths in, Linux paths out, and back. C: is <prefix>/drive_c, Z: is "/"; "\" and "/" both
// separate; a component that does not exist exactly is matched without regard to case; ".." never leaves
// the drive root; relative paths are taken against the current folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace layer {

// On failure sets the last error (ERROR_PATH_NOT_FOUND for an unknown drive or a network path,
// ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE for MAX_PATH or more characters without "\\?\")
// and returns nothing.
std::optional<std::string> ToLinuxPath(std::wstring_view windowsPath);
std::optional<std::string> ToLinuxPath(std::string_view windowsPathUtf8);
// "C:\..." inside drive_c, "Z:\..." elsewhere; a relative Linux path is taken against the working folder.
std::wstring ToWindowsPath(const std::string& linuxPath);
// The current folder (the process's working folder) as a Windows path, no trailing separator but at a root.
std::wstring CurrentDirectory();
// GetModuleFileNameW's source for module handles other than NULL (the program): the module area installs it.
using ModulePathResolver = std::optional<std::string> (*)(void* module);
void SetModulePathResolver(ModulePathResolver resolver);

// Windows names compare without regard to case.
bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace layer
