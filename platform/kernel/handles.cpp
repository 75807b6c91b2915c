// The handle table: handles are multiples of 4, never reused within a process.
#include "layer/handles.h"

#include <unistd.h>

#include <unordered_map>

#include "layer/paths.h"
#include "layer/text.h"
#include "win/kernel.h"

namespace layer {
namespace {
struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 4;
};
Table& table() {
  static Table* t = new Table;  // outlives every thread that still closes handles at exit
  return *t;
}
}  // namespace

FileObject::~FileObject() {
  if (deleteOnClose) unlink(path_.c_str());
  close(fd_);
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<FileObject> HeldFile(const std::string& path) {
  std::wstring name = FromUtf8(path);
  Table& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& [value, object] : t.objects) {
    auto file = std::dynamic_pointer_cast<FileObject>(object);
    if (file && !file->writeShared && SameNameIgnoringCase(FromUtf8(file->path()), name)) return file;
  }
  return nullptr;
}

void FileMoved(const std::string& from, const std::string& to) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& [value, object] : t.objects)
    if (auto file = std::dynamic_pointer_cast<FileObject>(object); file && file->path_ == from) file->path_ = to;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // destroyed outside the lock
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  object = std::move(it->second);
  t.objects.erase(it);
  return true;
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace layer

BOOL CloseHandle(HANDLE handle) {
  if (!layer::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
