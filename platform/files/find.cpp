// FindFirstFileW / FindNextFileW: a folder listing filtered by a wildcard, taken at the first call.
#include <dirent.h>
#include <sys/stat.h>

#include <cwctype>
#include <vector>

#include "internal.h"
#include "layer/handles.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

// Holds the raw readdir name and the stat taken during FindFirstFileW. Later FindNextFileW calls
// report this saved state, not the file's current one.
struct Entry {
  std::string name;
  struct stat st;
};

// Handle object of one search: entries holds every match of the listing, and next is the index
// FindNextFileW reports next.
class Search : public layer::KernelObject {
 public:
  std::vector<Entry> entries;
  size_t next = 0;
};

// "*" any run, "?" one character; without regard to case.
bool Matches(const wchar_t* pattern, const wchar_t* name) {
  // After a mismatch past a star, the star is retried one name character further on. So "a*c"
  // against "abbc" backtracks twice until the final c lines up.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || towupper(static_cast<wint_t>(*pattern)) == towupper(static_cast<wint_t>(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  // "*.*" also matches a name without a dot, as on the platform.
  if (pattern[0] == L'.' && pattern[1] == L'*') {
    pattern += 2;
    while (*pattern == L'*') ++pattern;
  }
  return !*pattern;
}

void Fill(const Entry& entry, LPWIN32_FIND_DATAW data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = layer::files::Attributes(entry.st, entry.name);
  // st_mtim fills both the creation and the write time, because struct stat carries no creation
  // time.
  data->ftCreationTime = layer::files::ToFileTime(entry.st.st_mtim);
  data->ftLastAccessTime = layer::files::ToFileTime(entry.st.st_atim);
  data->ftLastWriteTime = layer::files::ToFileTime(entry.st.st_mtim);
  // Folders report size 0. A 5 GiB file splits into high part 1 and low part 0x40000000.
  uint64_t size = S_ISDIR(entry.st.st_mode) ? 0 : static_cast<uint64_t>(entry.st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  std::wstring name = layer::FromUtf8(entry.name);
  // Names longer than MAX_PATH - 1 characters are cut so that the terminator still fits.
  size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  wmemcpy(data->cFileName, name.c_str(), n);
  data->cFileName[n] = 0;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR patternPath, LPWIN32_FIND_DATAW data) {
  if (!patternPath || !data || !*patternPath) {
    // An empty pattern gives ERROR_PATH_NOT_FOUND, and a null argument gives
    // ERROR_INVALID_PARAMETER.
    SetLastError(patternPath && !*patternPath ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring path = patternPath;
  size_t split = path.find_last_of(L"\\/");
  // Everything up to and including the last slash or backslash is the folder, and a bare pattern
  // searches ".". A bare "C:" is extended to "C:\" so it names the drive root.
  std::wstring folder = split == std::wstring::npos ? L"." : path.substr(0, split + 1);
  std::wstring pattern = split == std::wstring::npos ? path : path.substr(split + 1);
  if (folder.size() == 2 && folder[1] == L':') folder += L"\\";
  if (pattern.empty()) {
    // "C:\dir\" names no file.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto linux = layer::ToLinuxPath(folder);
  if (!linux) return INVALID_HANDLE_VALUE;
  DIR* dir = opendir(linux->c_str());
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Treats the folder as a root when it is "/" or when its Windows form is three characters long,
  // such as "C:\".
  bool root = *linux == "/" || layer::ToWindowsPath(*linux).size() == 3;
  auto search = std::make_shared<Search>();
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    // A drive root lists no "." and "..".
    if (root && (name == "." || name == "..")) continue;
    // Matching runs on the decoded wide name, so the wildcard's case folding applies to non-ASCII
    // names too.
    if (!Matches(pattern.c_str(), layer::FromUtf8(name).c_str())) continue;
    Entry entry{name, {}};
    std::string full = *linux + (linux->back() == '/' ? "" : "/") + name;
    // stat follows links. When the target is gone, lstat records the link itself, and an entry
    // where both calls fail is dropped.
    if (stat(full.c_str(), &entry.st) != 0 && lstat(full.c_str(), &entry.st) != 0) continue;
    search->entries.push_back(std::move(entry));
  }
  closedir(dir);
  // No match gives an invalid handle rather than an empty search.
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The first match is returned by this call, so next starts at 1.
  Fill(search->entries[0], data);
  search->next = 1;
  return layer::AddHandle(search);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto search = layer::FindHandleAs<Search>(handle);
  if (!search) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // Entries come in readdir order, unsorted, and each is reported once.
  Fill(search->entries[search->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // Refuses any handle that FindHandleAs does not resolve to a Search.
  if (!layer::FindHandleAs<Search>(handle)) return FALSE;
  return CloseHandle(handle);
}
