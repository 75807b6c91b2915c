#include "layer/sealed.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // Linux 6.3: the copy may be started also where memfds are made without exec
#endif

namespace layer {
namespace {

constexpr char kSealedPrefix[] = "/memfd:";
constexpr char kDeleted[] = " (deleted)";

// Closes fd, keeping errno.
void Discard(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

}  // namespace

int SealedCopy(int fd, const std::string& name) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  std::string shown = name.substr(0, kSealedNameMax);
  int copy = memfd_create(shown.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (copy < 0 && errno == EINVAL) copy = memfd_create(shown.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy < 0) return -1;
  // The size it has now: a writer that goes on appending does not keep the copy growing.
  for (off_t offset = 0; offset < st.st_size;) {
    ssize_t n = sendfile(copy, fd, &offset, size_t(st.st_size - offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Discard(copy), -1;
    if (n == 0) break;  // shortened meanwhile
  }
  if (fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0 ||
      fchmod(copy, st.st_mode & 0777) != 0)
    return Discard(copy), -1;
  // Read only: no descriptor open for writing keeps it from being started.
  int reading = open(("/proc/self/fd/" + std::to_string(copy)).c_str(), O_RDONLY | O_CLOEXEC);
  Discard(copy);
  return reading;
}

std::string LinkedFile(const std::string& link) {
  size_t prefix = sizeof kSealedPrefix - 1, suffix = sizeof kDeleted - 1;
  if (link.size() <= prefix + suffix || link.compare(0, prefix, kSealedPrefix) != 0 || link[prefix] != '/' ||
      link.compare(link.size() - suffix, suffix, kDeleted) != 0)
    return link;
  return link.substr(prefix, link.size() - prefix - suffix);
}

}  // namespace layer
