// Reading the resource section of an ELF file (layout in format.h). Files may be malformed: every
// length is checked against the bytes there, and a failure gives the platform's error code.
#pragma once

#include <sys/stat.h>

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

// A file's resource directory. The own program's section is mapped once for the life of the process
// (OwnSection) and its resources are read in place; of any other file only the directory is read, and then
// the resource asked for (Read), so nothing the size of the section is copied.
class Section {
 public:
  Section() = default;
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  // Reads the file's directory (and maps the section when map is set); on failure gives
  // ERROR_FILE_NOT_FOUND and the like for a file that cannot be read, ERROR_RESOURCE_DATA_NOT_FOUND when it
  // has no section, ERROR_BAD_FORMAT when the section is corrupt.
  DWORD Open(const std::string& linuxPath, bool map);
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry* Find(const std::string& type, const std::string& name) const;
  // The bytes of an entry of a mapped section.
  const uint8_t* Mapped(const Entry& e) const { return data_ + e.offset; }
  // The bytes of an entry: in the mapping, or read from the file into buffer; null when the file no longer
  // holds them.
  const uint8_t* Bytes(const Entry& e, std::vector<uint8_t>& buffer) const;
  // The section is of the file that st describes.
  bool IsFile(const struct stat& st) const { return st.st_dev == dev_ && st.st_ino == ino_; }

 private:
  int fd_ = -1;  // open while the section is not mapped
  void* map_ = nullptr;
  size_t mapLength_ = 0;
  const uint8_t* data_ = nullptr;  // the section's first byte in the mapping
  uint64_t offset_ = 0, size_ = 0;  // the section's range in the file
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<Entry> entries_;
};

// The own program's section, opened (mapped) on first use; its error when that failed.
const Section& OwnSection(DWORD& error);

struct VersionRecord {
  uint16_t version[4] = {};
  uint16_t language = 0, codePage = 0;
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8
};

bool ParseVersion(const uint8_t* data, size_t size, VersionRecord& record);

}  // namespace rsrc
