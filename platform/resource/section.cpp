#include "section.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win/error.h"

namespace rsrc {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  if (eh.e_shnum == 0 || eh.e_shentsize < sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum ||
      !Inside(eh.e_shoff, uint64_t(eh.e_shnum) * eh.e_shentsize, fileSize))
    return ERROR_BAD_FORMAT;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i)
    if (!ReadAt(fd, &sections[i], sizeof(Elf64_Shdr), eh.e_shoff + i * eh.e_shentsize)) return ERROR_BAD_FORMAT;
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  if (names.sh_type == SHT_NOBITS || !Inside(names.sh_offset, names.sh_size, fileSize) ||
      names.sh_size > (64u << 20))
    return ERROR_BAD_FORMAT;
  std::string table(names.sh_size, '\0');
  if (!ReadAt(fd, table.data(), table.size(), names.sh_offset)) return ERROR_BAD_FORMAT;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_name >= table.size() || std::strcmp(table.c_str() + s.sh_name, kSection) != 0) continue;
    if (s.sh_type == SHT_NOBITS || !Inside(s.sh_offset, s.sh_size, fileSize)) return ERROR_BAD_FORMAT;
    offset = s.sh_offset;
    size = s.sh_size;
    return ERROR_SUCCESS;
  }
  return ERROR_RESOURCE_DATA_NOT_FOUND;
}

bool ParseTable(Table& table) {
  Reader r(table.blob.data(), table.blob.size());
  char magic[sizeof kMagic];
  r.Raw(magic, sizeof magic);
  uint32_t count = r.U32();
  if (!r.ok() || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || count > table.blob.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    Entry e;
    e.type = r.Text(r.U16());
    e.name = r.Text(r.U16());
    e.offset = r.U64();
    e.size = r.U64();
    if (!r.ok() || e.type.empty() || e.name.empty() || !Inside(e.offset, e.size, table.blob.size()) ||
        e.size > UINT32_MAX)
      return false;
    table.entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace

const Entry* Table::Find(const std::string& type, const std::string& name) const {
  for (const Entry& e : entries)
    if (e.type == type && e.name == name) return &e;
  return nullptr;
}

DWORD LoadTable(const std::string& linuxPath, Table& table) {
  table = Table();
  Fd fd(open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return OpenError(errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_RESOURCE_DATA_NOT_FOUND;
  uint64_t offset = 0, size = 0;
  if (DWORD error = FindSection(fd.get(), uint64_t(st.st_size), offset, size)) return error;
  table.blob.resize(size);
  if (!ReadAt(fd.get(), table.blob.data(), size, offset) || !ParseTable(table)) {
    table = Table();
    return ERROR_BAD_FORMAT;
  }
  return ERROR_SUCCESS;
}

bool ParseVersion(const uint8_t* data, size_t size, VersionRecord& record) {
  record = VersionRecord();
  Reader r(data, size);
  for (uint16_t& v : record.version) v = r.U16();
  record.language = r.U16();
  record.codePage = r.U16();
  uint32_t count = r.U32();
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
