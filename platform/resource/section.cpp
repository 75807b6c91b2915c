/*
 * Locates a named section in a 64-bit little-endian ELF file through its section headers and
 * string table, then parses the resource directory at its start into entries. Section::Open either
 * maps the section and parses all of it, or reads growing prefixes and keeps the descriptor open
 * so Bytes can read single entries later. OwnSection opens the running program's file once,
 * mapped, and all callers share that instance and its error. ParseVersion decodes a version record
 * from an entry's bytes.
 */
#include "section.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "layer/modules.h"
#include "win/error.h"

namespace rsrc {
namespace {

// pread may return fewer bytes than asked, so it loops. An interrupted call is retried, and an
// error or end of file (0 bytes) fails.
bool ReadAt(int fd, void* buffer, uint64_t size, uint64_t offset) {
  auto p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= uint64_t(n), offset += uint64_t(n);
  }
  return true;
}

// The range [offset, offset + size) lies inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Written as a subtraction so offset + size cannot overflow. An empty range at the file's very
  // end counts as inside.
  return offset <= fileSize && size <= fileSize - offset;
}

DWORD OpenError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return ERROR_CANTOPEN;
  }
}

// Finds the section named kSection; gives its file range or an error.
DWORD FindSection(int fd, uint64_t fileSize, uint64_t& offset, uint64_t& size) {
  Elf64_Ehdr eh;
  if (fileSize < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) return ERROR_RESOURCE_DATA_NOT_FOUND;
  // Only 64-bit little-endian ELF is read; any other file counts as having no section.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  // Header entries may be larger than Elf64_Shdr but not smaller, and the whole table must lie in
  // the file.
  if (eh.e_shnum == 0 || eh.e_shentsize < sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum ||
      !Inside(eh.e_shoff, uint64_t(eh.e_shnum) * eh.e_shentsize, fileSize))
    return ERROR_BAD_FORMAT;
  std::vector<uint8_t> headers(size_t(eh.e_shnum) * eh.e_shentsize);
  if (!ReadAt(fd, headers.data(), headers.size(), eh.e_shoff)) return ERROR_BAD_FORMAT;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  // Copied one by one with a stride of e_shentsize, which handles larger entries and any alignment
  // of the buffer.
  for (size_t i = 0; i < sections.size(); ++i)
    std::memcpy(&sections[i], headers.data() + i * eh.e_shentsize, sizeof(Elf64_Shdr));
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  // The name table must have bytes in the file, and it is capped at 64 MiB before it is allocated.
  if (names.sh_type == SHT_NOBITS || !Inside(names.sh_offset, names.sh_size, fileSize) ||
      names.sh_size > (64u << 20))
    return ERROR_BAD_FORMAT;
  std::string table(names.sh_size, '\0');
  if (!ReadAt(fd, table.data(), table.size(), names.sh_offset)) return ERROR_BAD_FORMAT;
  for (const Elf64_Shdr& s : sections) {
    // c_str() has a zero after the table's end, so a name running to the end still stops there.
    if (s.sh_name >= table.size() || std::strcmp(table.c_str() + s.sh_name, kSection) != 0) continue;
    // The first section with the name is used. If it has no bytes in the file, it is corrupt
    // rather than absent.
    if (s.sh_type == SHT_NOBITS || !Inside(s.sh_offset, s.sh_size, fileSize)) return ERROR_BAD_FORMAT;
    offset = s.sh_offset;
    size = s.sh_size;
    return ERROR_SUCCESS;
  }
  return ERROR_RESOURCE_DATA_NOT_FOUND;
}

enum class Parse { kDone, kCorrupt, kShort };

// Reads the directory from the first headSize bytes of a section of sectionSize bytes; kShort when they end
// before it does. Entries are left only when it is done.
Parse ParseDirectory(const uint8_t* head, size_t headSize, uint64_t sectionSize, std::vector<Entry>& entries) {
  entries.clear();
  auto fail = [&](bool cut) {
    entries.clear();
    // kShort is given only when a read ran past the bytes given and the section has more. A read
    // past the whole section, or a bad value, is kCorrupt.
    return cut && headSize < sectionSize ? Parse::kShort : Parse::kCorrupt;
  };
  Reader r(head, headSize);
  char magic[sizeof kMagic];
  r.Raw(magic, sizeof magic);
  uint32_t count = r.U32();
  if (!r.ok()) return fail(true);
  // Each entry takes more than one byte, so a count above the section's size cannot be genuine; it
  // is bounded before the loop.
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || count > sectionSize) return fail(false);
  for (uint32_t i = 0; i < count; ++i) {
    Entry e;
    // When U16 runs short, ok() is already false and Text gives an empty string; the ok() check
    // below catches it.
    e.type = r.Text(r.U16());
    e.name = r.Text(r.U16());
    e.offset = r.U64();
    e.size = r.U64();
    if (!r.ok()) return fail(true);
    // Sizes are capped at UINT32_MAX, since SizeofResource gives a DWORD.
    if (e.type.empty() || e.name.empty() || !Inside(e.offset, e.size, sectionSize) || e.size > UINT32_MAX)
      return fail(false);
    entries.push_back(std::move(e));
  }
  return Parse::kDone;
}

}  // namespace

Section::~Section() {
  // Either may be set after a failed Open, so both are checked.
  if (map_) munmap(map_, mapLength_);
  if (fd_ >= 0) close(fd_);
}

const Entry* Section::Find(const std::string& type, const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.type == type && e.name == name) return &e;
  return nullptr;
}

DWORD Section::Open(const std::string& linuxPath, bool map) {
  fd_ = open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return OpenError(errno);
  struct stat st;
  // dev and ino are kept so IsFile can recognise the file later.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_RESOURCE_DATA_NOT_FOUND;
  dev_ = st.st_dev, ino_ = st.st_ino;
  if (DWORD error = FindSection(fd_, uint64_t(st.st_size), offset_, size_)) return error;
  if (map) {
    // The mapping starts at the page that holds the section's first byte.
    uint64_t start = offset_ & ~uint64_t(sysconf(_SC_PAGESIZE) - 1);
    // The start is page-aligned: offset 0x12345 with 4096-byte pages gives start 0x12000 and
    // length 0x345 + size.
    size_t length = size_t(offset_ - start + size_);
    // An empty section is not mapped, which leaves data_ null and makes Open give
    // ERROR_BAD_FORMAT.
    void* base = size_ ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, off_t(start)) : MAP_FAILED;
    if (base != MAP_FAILED) {
      map_ = base, mapLength_ = length;
      data_ = static_cast<const uint8_t*>(base) + (offset_ - start);
    }
    // The mapping stays valid after the descriptor closes, so a mapped section holds no
    // descriptor.
    close(fd_);
    fd_ = -1;
    return data_ && ParseDirectory(data_, size_, size_, entries_) == Parse::kDone ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
  }
  // Only the directory, read in growing pieces from the section's start.
  std::vector<uint8_t> head;
  // want doubles up to size_, so a 10000-byte section is read as 4096, 8192 and 10000 bytes. Once
  // want equals size_, ParseDirectory can no longer give kShort, so the loop ends.
  for (uint64_t want = std::min<uint64_t>(size_, 4096);; want = std::min<uint64_t>(size_, want * 2)) {
    head.resize(want);
    if (!ReadAt(fd_, head.data(), want, offset_)) return ERROR_BAD_FORMAT;
    Parse parse = ParseDirectory(head.data(), head.size(), size_, entries_);
    if (parse == Parse::kDone) return ERROR_SUCCESS;
    if (parse == Parse::kCorrupt) return ERROR_BAD_FORMAT;
  }
}

const uint8_t* Section::Bytes(const Entry& e, std::vector<uint8_t>& buffer) const {
  if (data_) return Mapped(e);
  buffer.resize(e.size);
  // An unmapped section reads the entry at its position in the file; a failed or short read gives
  // null.
  return fd_ >= 0 && ReadAt(fd_, buffer.data(), e.size, offset_ + e.offset) ? buffer.data() : nullptr;
}

const Section& OwnSection(DWORD& error) {
  struct Own {
    Section section;
    DWORD error;
    Own() {
      std::optional<std::string> path = layer::ModulePath(nullptr);
      error = path ? section.Open(*path, true) : ERROR_RESOURCE_DATA_NOT_FOUND;
    }
  };
  // A function-local static is built once, on the first call, and later calls get the same section
  // and error.
  static const Own own;
  error = own.error;
  return own.section;
}

bool ParseVersion(const uint8_t* data, size_t size, VersionRecord& record) {
  record = VersionRecord();
  Reader r(data, size);
  for (uint16_t& v : record.version) v = r.U16();
  record.language = r.U16();
  record.codePage = r.U16();
  uint32_t count = r.U32();
  // count is bounded by the record's size before the loop. Any short read of a key or value fails
  // the whole record.
  if (!r.ok() || count > size) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key = r.Text(r.U16());
    std::string value = r.Text(r.U32());
    if (!r.ok()) return false;
    record.strings.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

}  // namespace rsrc
