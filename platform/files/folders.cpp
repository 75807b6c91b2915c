// The temporary folder, known folders, the program's path and the current folder.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "internal.h"
#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/sealed.h"
#include "layer/syserr.h"
#include "layer/text.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

// Turns a module handle into its Linux path for GetModuleFileNameW. While it is null, every
// non-null module fails with ERROR_MOD_NOT_FOUND. It is atomic so the setter and readers on other
// threads need no lock.
std::atomic<layer::ModulePathResolver> resolver{nullptr};

// Copies text with its terminator when it fits: returns its length; else the size needed with the terminator.
template <class CharT>
DWORD CopyOut(const std::basic_string<CharT>& text, CharT* buffer, DWORD size) {
  // Example: "C:\x" has 4 characters. With size 4 this returns 5, the room needed for the
  // terminator. With size 5 it copies 5 characters and returns 4. A null buffer is always treated
  // as a size query.
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::char_traits<CharT>::copy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The path ends in a backslash so a file name can be appended to it directly.
std::wstring TempPath() { return layer::FolderPath(layer::Folder::Temp) + L"\\"; }

}  // namespace

namespace layer {
void SetModulePathResolver(ModulePathResolver r) { resolver = r; }
}  // namespace layer

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  layer::PrefixRoot();  // the folder exists once asked for
  return CopyOut(TempPath(), buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  // This is called for its side effect of creating the prefix tree, which includes the temporary
  // folder.
  layer::PrefixRoot();
  // The text is converted to UTF-8 before CopyOut measures it, so sizes are counted in bytes.
  return CopyOut(layer::ToUtf8(TempPath()), buffer, size);
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  struct Known {
    int csidl;
    layer::Folder folder;
  };
  static constexpr Known kKnown[] = {
      {CSIDL_APPDATA, layer::Folder::AppData},
      {CSIDL_LOCAL_APPDATA, layer::Folder::LocalAppData},
      {CSIDL_COMMON_APPDATA, layer::Folder::ProgramData},
      {CSIDL_WINDOWS, layer::Folder::Windows},
      {CSIDL_SYSTEM, layer::Folder::System32},
      {CSIDL_PROGRAM_FILES, layer::Folder::ProgramFilesX86},
      {CSIDL_PROGRAM_FILESX86, layer::Folder::ProgramFilesX86},
  };
  if (!path) return E_INVALIDARG;
  // The create flag is masked off and has no effect here, because PrefixRoot has already created
  // every listed folder.
  int id = folder & ~CSIDL_FLAG_CREATE;
  for (const Known& known : kKnown) {
    if (known.csidl != id) continue;
    layer::PrefixRoot();
    std::wstring text = layer::FolderPath(known.folder);
    // The caller's buffer is taken to be MAX_PATH wide, so a longer path fails instead of being
    // copied.
    if (text.size() >= MAX_PATH) return E_FAIL;
    wmemcpy(path, text.c_str(), text.size() + 1);
    return S_OK;
  }
  // An unknown id leaves an empty string in path as well as returning the error.
  path[0] = 0;
  return E_INVALIDARG;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create) {
  // The create flag passes through as CSIDL_FLAG_CREATE, and the HRESULT is reduced to TRUE or
  // FALSE.
  return SUCCEEDED(SHGetFolderPathW(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size) {
  std::string linux;
  if (module) {
    // A missing resolver and an empty answer from it are both reported as "module not found".
    auto r = resolver.load();
    auto found = r ? r(module) : std::nullopt;
    if (!found) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    linux = *found;
  } else {
    char exe[PATH_MAX];
    // A null module means the running program. readlink does not add a terminator, so one byte is
    // kept spare and the returned length is used.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
      layer::SetLastErrorFromErrno();
      return 0;
    }
    // A sealed memfd's "/memfd:<name> (deleted)" link is turned back into the name it was copied
    // under. Any other link is passed through unchanged.
    linux = layer::LinkedFile(std::string(exe, static_cast<size_t>(n)));
  }
  std::wstring text = layer::ToWindowsPath(linux);
  // The path is resolved first, so a missing buffer still fails with ERROR_INSUFFICIENT_BUFFER.
  if (!filename || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Example: a 10-character path with size 8 gives 7 characters and a terminator, returns 8 and
  // sets ERROR_INSUFFICIENT_BUFFER.
  if (text.size() >= size) {
    // Cut to size - 1 characters and a terminator; the result is size.
    wmemcpy(filename, text.c_str(), size - 1);
    filename[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  wmemcpy(filename, text.c_str(), text.size() + 1);
  // On success the last error is cleared explicitly, so callers can test it after the call.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

// This follows CopyOut's rules: the length on success, or the needed size including the
// terminator.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) { return CopyOut(layer::CurrentDirectory(), buffer, size); }

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  auto linux = layer::files::Map(path);
  if (!linux) return FALSE;
  if (chdir(linux->c_str()) != 0) {
    int error = errno;
    // Through SetErrorFor, ENOENT becomes file-not-found or path-not-found depending on whether
    // the parent folder exists.
    if (error == ENOTDIR) SetLastError(ERROR_DIRECTORY);
    else layer::files::SetErrorFor(*linux, error);
    return FALSE;
  }
  return TRUE;
}
