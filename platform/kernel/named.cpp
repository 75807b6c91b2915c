// Named objects: per-process table plus files and flocks in <prefix>/run.
#include "named.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "layer/prefix.h"
#include "layer/syserr.h"
#include "layer/text.h"
#include "win/kernel.h"

namespace layer {
namespace {

std::mutex& tableMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, std::weak_ptr<NamedObject>>& table() {
  static auto* t = new std::map<std::string, std::weak_ptr<NamedObject>>;
  return *t;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A file name for an object name: "Global\" and "Local\" dropped, unsafe bytes as %XX, long names hashed.
std::string FileKey(const char* kind, std::wstring_view name) {
  for (std::wstring_view ns : {L"Global\\", L"Local\\"}) {
    if (name.substr(0, ns.size()) == ns) name.remove_prefix(ns.size());
  }
  std::string utf8 = ToUtf8(name);
  std::string key = std::string(kind) + "-";
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if (isalnum(c) || c == '-' || c == '_' || c == '{' || c == '}' || c == '.') {
      key += static_cast<char>(c);
    } else {
      key += '%';
      key += hex[c >> 4];
      key += hex[c & 15];
    }
  }
  if (key.size() > 180) {
    char digest[17];
    snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
    key = key.substr(0, 160) + "~" + digest;
  }
  return key;
}

struct Fd {
  int value = -1;
  ~Fd() {
    if (value >= 0) close(value);
  }
  int release() {
    int v = value;
    value = -1;
    return v;
  }
};

}  // namespace

NamedObject::~NamedObject() {
  if (fd >= 0) close(fd);
  if (refFd >= 0) close(refFd);
}

std::shared_ptr<NamedObject> OpenNamed(const char* kind, LPCWSTR name, bool create, bool* existed,
                                       const std::function<std::shared_ptr<NamedObject>()>& make,
                                       const std::function<bool(NamedObject&, bool fresh)>& init) {
  // Keyed by the file, so that an object of one prefix is never found from another (tests switch prefixes).
  std::string base = RunDir() + "/" + FileKey(kind, name);
  std::lock_guard lock(tableMutex());
  if (auto found = table()[base].lock()) {
    if (existed) *existed = true;
    return found;
  }
  // One guard serialises openers of every process, so that "is anyone holding it" and taking the shared
  // lock happen as one step.
  Fd guard{open((RunDir() + "/.names.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)};
  Fd ref{open((base + ".ref").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)};
  Fd file{open(base.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)};
  if (guard.value < 0 || ref.value < 0 || file.value < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  while (flock(guard.value, LOCK_EX) != 0) {
    if (errno != EINTR) {
      SetLastErrorFromErrno();
      return nullptr;
    }
  }
  bool fresh = flock(ref.value, LOCK_EX | LOCK_NB) == 0;
  if (fresh && !create) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto object = make();
  object->fd = file.release();
  object->refFd = ref.release();
  if (!init(*object, fresh)) return nullptr;
  if (flock(object->refFd, LOCK_SH) != 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  table()[base] = object;
  if (existed) *existed = !fresh;
  return object;
}

}  // namespace layer
