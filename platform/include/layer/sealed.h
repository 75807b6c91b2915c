// Sealed copies: what a handle opened without FILE_SHARE_WRITE reads, and what a held program starts from.
// The platform lets nobody change such a file while the handle is open; Linux does not, so the handle reads
// a copy in memory that no process can change.
#pragma once

#include <cstddef>
#include <string>

namespace layer {

// The longest name that a sealed copy carries whole.
constexpr size_t kSealedNameMax = 249;

// A copy of the regular file open at fd, as it is now: a memfd sealed against writing, growing and
// shrinking, with the file's permission bits, open for reading only (close-on-exec). /proc shows it as
// "/memfd:<name> (deleted)", the name cut to kSealedNameMax bytes. -1 with errno set when it cannot be made.
int SealedCopy(int fd, const std::string& name);

// The file that a /proc link (an image, a mapped file, a descriptor) stands for: for a sealed copy named
// after a path, that path; any other link as it is.
std::string LinkedFile(const std::string& link);

}  // namespace layer
