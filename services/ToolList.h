// The software manager's records: the drivers and tools of the interface centre's "driver" list, the
// shared copy that the check and repair threads read, and the probes of what is installed on the PC.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ToolInfo {
  std::wstring name;
  std::wstring firm;
  std::wstring version;      // offered by the server
  std::wstring uploadurl;    // the installer's download URL
  std::wstring reisterurl;   // registry path of the Uninstall entry (the server's key name)
  std::wstring probedPath;   // the installed program's uninstaller, "" when not found
  std::wstring csp;
  std::wstring cspdll;
  std::wstring pid;
  std::wstring vid;
  std::wstring type;
  std::wstring filename;       // the driver's resident program
  std::wstring installFolder;  // folder of probedPath, "" when not installed
  int thesize = 0;             // KB
  int installed = 0;
  int upToDate = 0;
  int driverState = 0;
  int keyPresent = 0;
};

// The window's list, copied here after each change; guarded by g_serverToolsLock, which no thread holds
// across a wait for g_toolJobDone or a SendMessage.
extern std::vector<ToolInfo> g_serverTools;
extern CRITICAL_SECTION g_serverToolsLock;
// Manual-reset: set by the main window at the end of every tool job (the repairs' hand-shake).
extern HANDLE g_toolJobDone;

// The end of a tool job, window side: counts it, then sets g_toolJobDone, so that two ends before one
// reset are still two.
void SignalToolJobDone();
// The number of tool jobs ended so far.
long ToolJobsDone();
// Repair side: waits until `target` jobs have ended (each wake-up resets g_toolJobDone, the count is read
// again after the reset, so no end is lost). false when the event cannot be waited on.
bool WaitToolJobsDone(long target);

// The CSPs with a probe of their own and the default resident programs.
inline constexpr wchar_t kCspMwFingerKey[] = L"M&W Finger Key XCSP V3";
inline constexpr wchar_t kCspEpass3003[] = L"EnterSafe ePass3003 CSP for PELVANORTH v1.0";
inline constexpr wchar_t kCspEpass3000Gm[] = L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0";

// "USB\VID_<vid>&PID_<pid>" of a record.
std::wstring HardwareIdOf(const ToolInfo& tool);

// The records of a "driver" reply (escapes decoded), texts trimmed, default resident programs set; nothing
// probed. false, records untouched, when the reply is not a JSON object. Elements with a key of the wrong
// kind are skipped. Only the first kMaxToolRecords elements are read: the window probes each record and
// waits 10 ms after it (and again for each row when the rows are refreshed) on its own thread, so a list
// of real size (a few tens) is handled in well under a second, and no longer list keeps the window longer.
constexpr unsigned kMaxToolRecords = 50;
bool ParseToolRecords(const std::string& reply, std::vector<ToolInfo>& records);

// The name behind the last "/" of an http(s) URL, "" when there is none or it is no plain file name (a
// separator, a drive, "." or "..", a character that no file name holds, a query or fragment), so that
// outside text never chooses a path.
std::wstring ToolFileName(const std::wstring& uploadurl);

// The Uninstall entry of keyPath (a full path with hive and WOW6432Node level in any case, a partial path
// or a bare key name) in HKLM's 32-bit view: its uninstaller (quotes removed) and version. 1 when the entry
// exists.
int GetUninstallInfo(const std::wstring& keyPath, std::wstring& path, std::wstring& version);
// keyPath as GetUninstallInfo opens it: "software\microsoft\windows\currentversion\uninstall\<name>".
std::wstring UninstallKeyOf(const std::wstring& keyPath);
int GetMwKeyToolInfo(std::wstring& version, std::wstring& path);
int GetEpass3000GmToolInfo(std::wstring& path, std::wstring& version);
// The probe of a record by its csp: installed (1/0), the uninstaller and the installed version.
int ProbeTool(const ToolInfo& tool, std::wstring& path, std::wstring& version);
// The folder of an uninstaller path: up to its last "\" (looked for from the end down to the second
// character), "" without one or for paths of 260 characters or more.
std::wstring InstallFolderOf(const std::wstring& path);

// A snapshot of g_serverTools, and its replacement, under the lock.
std::vector<ToolInfo> CopyServerTools();
void ReplaceServerTools(const std::vector<ToolInfo>& tools);
