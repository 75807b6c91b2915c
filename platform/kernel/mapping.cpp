// File mappings. Pagefile-backed ones are a memfd (unnamed) or a file in <prefix>/run (named), mapped
// shared, so the processes of one prefix see the same bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "layer/handles.h"
#include "layer/syserr.h"
#include "named.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

constexpr uint64_t kGranularity = 65536;

class MappingFile : public layer::NamedObject {
 public:
  uint64_t size = 0;
};

class Mapping : public layer::KernelObject {
 public:
  Mapping(std::shared_ptr<MappingFile> file, bool writable) : file(std::move(file)), writable(writable) {}
  std::shared_ptr<MappingFile> file;
  bool writable;
};

// Views keep their mapping object alive (and a named one existing) until they are unmapped.
struct View {
  size_t size;
  std::shared_ptr<MappingFile> file;
};
struct Views {
  std::mutex mutex;
  std::map<uintptr_t, View> map;
};
Views& views() {
  static auto* v = new Views;  // left alive at exit, for threads that still unmap
  return *v;
}

std::shared_ptr<MappingFile> OpenNamedMapping(LPCWSTR name, bool create, uint64_t size, bool* existed) {
  auto object = layer::OpenNamed(
      "mapping", name, create, existed, [] { return std::make_shared<MappingFile>(); },
      [&](layer::NamedObject& o, bool fresh) {
        auto& file = static_cast<MappingFile&>(o);
        if (fresh) {
          // A new mapping starts zero-filled, whatever an earlier session left in the file.
          if (ftruncate(file.fd, 0) != 0 || ftruncate(file.fd, static_cast<off_t>(size)) != 0) {
            layer::SetLastErrorFromErrno();
            return false;
          }
          file.size = size;
          return true;
        }
        struct stat st {};
        if (fstat(file.fd, &st) != 0) return layer::SetLastErrorFromErrno(), false;
        file.size = static_cast<uint64_t>(st.st_size);
        return true;
      });
  return std::static_pointer_cast<MappingFile>(object);
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE fileHandle, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  DWORD access = protect & 0xFF;
  if (access != PAGE_READONLY && access != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool writable = access == PAGE_READWRITE;
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  bool named = name && *name;
  std::shared_ptr<MappingFile> file;
  bool existed = false;
  if (fileHandle == INVALID_HANDLE_VALUE) {
    if (size == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (named) {
      file = OpenNamedMapping(name, true, size, &existed);
      if (!file) return nullptr;
    } else {
      file = std::make_shared<MappingFile>();
      file->fd = memfd_create("tavrin-mapping", MFD_CLOEXEC);
      if (file->fd < 0 || ftruncate(file->fd, static_cast<off_t>(size)) != 0) {
        layer::SetLastErrorFromErrno();
        return nullptr;
      }
      file->size = size;
    }
  } else {
    auto source = layer::FindHandleAs<layer::FileObject>(fileHandle);
    if (!source) return nullptr;
    struct stat st {};
    if (fstat(source->fd(), &st) != 0) return layer::SetLastErrorFromErrno(), nullptr;
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (size == 0) size = fileSize;
    if (size == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    if (size > fileSize) {
      if (!writable) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      if (ftruncate(source->fd(), static_cast<off_t>(size)) != 0) return layer::SetLastErrorFromErrno(), nullptr;
    }
    file = std::make_shared<MappingFile>();
    file->fd = fcntl(source->fd(), F_DUPFD_CLOEXEC, 0);
    if (file->fd < 0) return layer::SetLastErrorFromErrno(), nullptr;
    file->size = size;
  }
  HANDLE handle = layer::AddHandle(std::make_shared<Mapping>(file, writable));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto file = OpenNamedMapping(name, false, 0, nullptr);
  if (!file) return nullptr;
  bool writable = (access & FILE_MAP_WRITE) != 0;
  return layer::AddHandle(std::make_shared<Mapping>(file, writable));
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto mapping = layer::FindHandleAs<Mapping>(handle);
  if (!mapping) return nullptr;
  bool write = (access & FILE_MAP_WRITE) != 0;
  bool copy = access == FILE_MAP_COPY;
  if (write && !mapping->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  uint64_t size = mapping->file->size;
  if (offset % kGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= size || bytes > size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (bytes == 0) bytes = size - offset;
  int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* address = mmap(nullptr, bytes, protection, copy ? MAP_PRIVATE : MAP_SHARED, mapping->file->fd,
                       static_cast<off_t>(offset));
  if (address == MAP_FAILED) {
    layer::SetLastErrorFromErrno();
    return nullptr;
  }
  std::lock_guard lock(views().mutex);
  views().map[reinterpret_cast<uintptr_t>(address)] = View{bytes, mapping->file};
  return address;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  View view;
  {
    std::lock_guard lock(views().mutex);
    auto it = views().map.find(reinterpret_cast<uintptr_t>(address));
    if (it == views().map.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    views().map.erase(it);
  }
  munmap(const_cast<void*>(address), view.size);
  return TRUE;
}
