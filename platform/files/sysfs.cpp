/*
 * Reads a short sysfs attribute file as text and keeps only its first line.
 */
#include "layer/sysfs.h"

#include <fstream>

namespace layer {

std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kSysfsAttributeMax + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  size_t read = static_cast<size_t>(in.gcount());
  // One byte more than the limit is read, so a file longer than the limit is found and refused
  // rather than cut short.
  if (read > kSysfsAttributeMax) return std::nullopt;
  text.resize(read);
  return text.substr(0, text.find('\n'));
}

}  // namespace layer
