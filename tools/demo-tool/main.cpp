// demo-tool: the installer of the demo centre's drivers and tools. Run under a download name, it installs
// its tool: a copy of itself as the uninstaller in the tool's folder under Program Files (x86) and the
// tool's Uninstall entry (DisplayVersion, UninstallString, DisplayIcon) in HKLM's 32-bit view; the
// finger-key tool has files only, as its maker's installer does. Run as that uninstaller, it removes the
// entry and its files. Exit code 0, or 1 for an unknown name or a failed step.
#include <cstdio>
#include <string>

#include "windows.h"

namespace {

struct Tool {
  const wchar_t* installer;  // the download name
  const wchar_t* folder;     // under Program Files (x86)
  const wchar_t* entry;      // Uninstall key; null for a tool known by its files
  const wchar_t* version;
};

const Tool kTools[] = {
    {L"Pelvanorth_ePass3003_Setup.exe", L"Pelvanorth ePass3003", L"ePass3003-Pelvanorth", L"1.0.14.1208"},
    {L"ePass3000GM Pelvanorth Setup.exe", L"Pelvanorth ePass3000GM", L"ePass3000GM-4FE7-A218-48BDAE051E2B_Pelvanorth",
     L"1.1.20.1015"},
    {L"MWKeyTool_Setup.exe", L"mingwah_fg", nullptr, nullptr},
    {L"Unsigned_Setup.exe", L"Unsigned Tool", L"Demo-Unsigned-Tool", L"1.0.0.1"},
    {L"Tampered_Setup.exe", L"Tampered Tool", L"Demo-Tampered-Tool", L"1.0.0.1"},
};
const wchar_t kUninstaller[] = L"uninst.exe";
const wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::wstring NameOf(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

std::wstring ProgramFiles() {
  WCHAR folder[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder);
  return folder;
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int Install(const Tool& tool, const std::wstring& self) {
  std::wstring folder = ProgramFiles() + L"\\" + tool.folder;
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!tool.entry) {
    // The finger-key tool: its uninstaller and its program, found by their files.
    bool ok = CopyFileW(self.c_str(), (folder + L"\\Uninstall.exe").c_str(), FALSE) &&
              CopyFileW(self.c_str(), (folder + L"\\MWkeyTool.exe").c_str(), FALSE);
    return ok ? 0 : 1;
  }
  std::wstring uninstaller = folder + L"\\" + kUninstaller;
  if (!CopyFileW(self.c_str(), uninstaller.c_str(), FALSE)) return 1;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallRoot) + tool.entry).c_str(), 0, nullptr, 0,
                      KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  bool ok = SetText(key, L"DisplayName", tool.folder) && SetText(key, L"DisplayVersion", tool.version) &&
            SetText(key, L"UninstallString", L"\"" + uninstaller + L"\"") &&
            SetText(key, L"DisplayIcon", uninstaller + L",0");
  RegCloseKey(key);
  return ok ? 0 : 1;
}

int Uninstall(const Tool& tool, const std::wstring& self) {
  if (!tool.entry) {
    DeleteFileW((FolderOf(self) + L"\\MWkeyTool.exe").c_str());
  } else {
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallRoot, 0, KEY_WRITE | KEY_WOW64_32KEY, &root) == ERROR_SUCCESS) {
      RegDeleteKeyExW(root, tool.entry, KEY_WOW64_32KEY, 0);
      RegCloseKey(root);
    }
  }
  DeleteFileW(self.c_str());
  return 0;
}

}  // namespace

int main() {
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, n < MAX_PATH ? n : 0), name = NameOf(self), folder = NameOf(FolderOf(self));
  for (const Tool& tool : kTools) {
    if (_wcsicmp(name.c_str(), tool.installer) == 0) return Install(tool, self);
    bool uninstaller = tool.entry ? _wcsicmp(name.c_str(), kUninstaller) == 0 : _wcsicmp(name.c_str(), L"Uninstall.exe") == 0;
    if (uninstaller && _wcsicmp(folder.c_str(), tool.folder) == 0) return Uninstall(tool, self);
  }
  std::fprintf(stderr, "demo-tool: unknown name\n");
  return 1;
}
