// The software manager's jobs: each job thread gets its own copy of its record and reports to the
// window with SendMessage. Also the registry value "drivers" of its key types.
#pragma once

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <string>

#include "CUSBKey.h"

struct DownloadJob {
  HWND hwnd = nullptr;
  int toolIndex = -1;  // record index
  std::string url;
  std::string filePath;
};

struct ToolSetupJob {
  HWND hwnd = nullptr;
  HANDLE doneEvent = nullptr;  // always the window's m_toolEvent
  int toolIndex = -1;          // record index
  std::wstring program;
};

DWORD WINAPI ToolDownloadThread(LPVOID job);    // takes a new DownloadJob
DWORD WINAPI InstallerRunThread(LPVOID job);    // takes a new ToolSetupJob
DWORD WINAPI UninstallerRunThread(LPVOID job);  // takes a new ToolSetupJob

// "drivers" as SaveKeyTypes stores it: REG_SZ, its length without a terminating null.
inline LONG WriteKeyTypeText(HKEY key, const std::wstring& text) {
  return RegSetValueExW(key, L"drivers", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() * sizeof(WCHAR)));
}

// "drivers" as LoadKeyTypes reads it: up to kKeyTypeListChars characters, handed out with the terminator
// that the stored value lacks; a longer value is not read.
inline bool ReadKeyTypeText(HKEY key, std::wstring& text) {
  WCHAR buffer[kKeyTypeListChars + 1] = {};
  DWORD size = sizeof(buffer), type = 0;
  if (RegQueryValueExW(key, L"drivers", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  text.assign(buffer, wcsnlen(buffer, std::size(buffer)));
  return true;
}
