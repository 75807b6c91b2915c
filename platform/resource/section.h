// Reading the resource section of an ELF file (layout in format.h). Files may be malformed: every
// length is checked against the bytes there, and a failure gives the platform's error code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "format.h"
#include "win/types.h"

namespace rsrc {

struct Entry {
  std::string type, name;
  uint64_t offset = 0, size = 0;
};

struct Table {
  std::vector<uint8_t> blob;
  std::vector<Entry> entries;
  const Entry* Find(const std::string& type, const std::string& name) const;
};

// Fills the table from the file's section; on failure gives ERROR_FILE_NOT_FOUND and the like for a file
// that cannot be read, ERROR_RESOURCE_DATA_NOT_FOUND when it has no section, ERROR_BAD_FORMAT when the
// section is corrupt.
DWORD LoadTable(const std::string& linuxPath, Table& table);

struct VersionRecord {
  uint16_t version[4] = {};
  uint16_t language = 0, codePage = 0;
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8
};

bool ParseVersion(const uint8_t* data, size_t size, VersionRecord& record);

}  // namespace rsrc
