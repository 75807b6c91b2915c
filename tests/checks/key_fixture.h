// Helpers of the key-item tests: resident programs under Windows paths of the prefix, Uninstall entries
// of drivers, and server records.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "ToolList.h"
#include "layer/paths.h"

namespace keyitems {

inline const wchar_t kUninstall3003[] = L"ePass3003-4FE7-A218-48BDAE051E2B_Pelvanorth";

// Copies the resident program to `path` (a Windows path in the prefix).
inline void PlaceProgram(const std::wstring& path) {
  std::filesystem::path target = *layer::ToLinuxPath(path);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(RESIDENT_PROGRAM, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
}

// A running copy of the resident program at `path`, killed at the end of the scope.
class RunningProgram {
 public:
  explicit RunningProgram(const std::wstring& path) {
    PlaceProgram(path);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    process_ = info.hProcess;
    if (info.hThread) CloseHandle(info.hThread);
  }
  ~RunningProgram() {
    if (!process_) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

 private:
  HANDLE process_ = nullptr;
};

// Kills every process whose main module is `path` (programs that a repair started).
inline void KillProgramsAt(const std::wstring& path) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID);
    if (!process) continue;
    WCHAR module[MAX_PATH] = {};
    if (GetModuleFileNameExW(process, nullptr, module, MAX_PATH) && path == module) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

// The Uninstall entry of a driver (HKLM, 32-bit view).
inline void AddUninstallEntry(const std::wstring& name, const std::wstring& uninstaller, const std::wstring& version) {
  HKEY key = nullptr;
  std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  for (auto [value, text] : {std::pair{L"UninstallString", uninstaller}, std::pair{L"DisplayVersion", version}}) {
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

inline void RemoveUninstallEntry(const std::wstring& name) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name).c_str(),
                  KEY_WOW64_32KEY, 0);
}

// A server record of the ePass3003 driver, offered in version 2.0.1.10.
inline ToolInfo Record3003() {
  ToolInfo tool;
  tool.name = L"飞天USBKey驱动";
  tool.csp = kCspEpass3003;
  tool.cspdll = L"PelvanorthCsp11_3003.dll";
  tool.vid = L"096E";
  tool.pid = L"0703";
  tool.version = L"2.0.1.10";
  tool.reisterurl = kUninstall3003;
  tool.uploadurl = L"https://center.test/tools/ePass3003.exe";
  tool.filename = L"Pelvanorth_certd3003.exe";
  return tool;
}

}  // namespace keyitems
