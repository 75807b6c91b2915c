/*
 * Reads a file's fixed version block and formats its four 16-bit parts as dotted text.
 */
#include "FileVersion.h"

#include <windows.h>

#include <string>
#include <vector>

DuiLib::CDuiString GetFileVersionText(const wchar_t* path) {
  DuiLib::CDuiString text;
  if (!path) return text;
  std::wstring file(path);
  // Quotes are removed so that a path given in quotes, as in a command line, still names the file.
  std::erase(file, L'"');
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return text;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file.c_str(), handle, size, block.data())) return text;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return text;
  text.Format(L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
              HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return text;
}
