/*
 * Copies the bytes of a "BIN" resource of the running executable into a file, creating it or
 * overwriting an existing one.
 */
#include "BinResource.h"

#include <windows.h>

int ExtractBinResource(const std::wstring& fileName, int resourceId) {
  if (fileName.empty()) return 0;
  std::wstring path = fileName;
  // A bare name such as "x.bin" is joined to the temporary folder's path, which ends in a
  // backslash.
  if (fileName.find_first_of(L":\\") == std::wstring::npos) {
    wchar_t folder[1024] = {};
    DWORD chars = GetTempPathW(1024, folder);
    // A result of 1024 or more is the size the folder path would need, so an overlong path fails
    // instead of being cut short.
    if (chars == 0 || chars >= 1024) return 0;
    path = folder + fileName;
  }
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(resourceId), L"BIN");
  if (!found) return 0;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(nullptr, found);
  if (!bytes) return 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
  // Success needs both WriteFile and a full byte count; a short write leaves a partial file and
  // gives 0.
  return ok && written == size ? 1 : 0;
}
