// Modules of the process as the layer knows them (platform/module/).
#pragma once

#include <optional>
#include <string>

#include "win/types.h"

namespace layer {

// The Linux file of a module handle: the program's own file for NULL and GetModuleHandleW(NULL), the
// loaded file for a handle of LoadLibraryW; nothing for an unknown handle or a built-in module.
std::optional<std::string> ModulePath(HMODULE module);
// True for NULL and the handle GetModuleHandleW(NULL) gives.
bool IsOwnModule(HMODULE module);

}  // namespace layer
