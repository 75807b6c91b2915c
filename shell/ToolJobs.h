// The software manager's jobs: each job thread gets its own copy of its record and reports to the
// window with SendMessage.
#pragma once

#include <windows.h>

#include <string>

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
