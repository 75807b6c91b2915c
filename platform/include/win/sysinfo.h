// Windows API: the version of the system (implemented in platform/registry/, since the prefix's registry
// carries it).
#pragma once

#include "types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

// The version the prefix's registry names under HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion"
// (CurrentMajorVersionNumber/CurrentMinorVersionNumber, else "CurrentVersion"; CurrentBuildNumber;
// CSDVersion) and "SYSTEM\CurrentControlSet\Control\ProductOptions" ProductType; a prefix that names none
// is a Windows 10 workstation, build 19041. dwOSVersionInfoSize must be the size of either record.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);
