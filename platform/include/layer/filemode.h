// Permission bits of files, which the Windows calls leave alone: the updater keeps a replaced program's
// mode and stages its download in a folder that only it may write.
#pragma once

#include <string>

namespace layer {

// The permission bits (st_mode & 07777) of the file or folder a Windows path names; -1 with the last
// error set when it cannot be read.
int FileMode(const std::wstring& path);
// Sets them; false with the last error set.
bool SetFileMode(const std::wstring& path, int mode);

}  // namespace layer
