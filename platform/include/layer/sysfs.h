// Attribute files of sysfs trees (or of the fixture trees that tests point the layer at).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace layer {

// The kernel shows no attribute longer than a page: a longer file is not one.
constexpr size_t kSysfsAttributeMax = 4096;

// The first line of an attribute file; nothing when it cannot be read or holds more than a page.
std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file);

}  // namespace layer
