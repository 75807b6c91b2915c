// The USB-key and driver items (0-3), the repairs of the driver items through the software manager, the
// built-in key models and the process tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "CUSBKey.h"
#include "ToolList.h"

enum DriverState {
  DRIVER_STATE_NOT_INSTALLED = 0,
  DRIVER_STATE_NOT_RUNNING = 1,
  DRIVER_STATE_CSP_FAILED = 2,
  DRIVER_STATE_OK = 3,
};

// A key model the driver items know without the server's list.
struct KeyModel {
  std::vector<std::wstring> hardwareIds;
  const wchar_t* csp;
  const wchar_t* module;
  const wchar_t* uninstallKey;
  const wchar_t* shortName;  // in the item texts
};
extern const KeyModel g_keyModels[3];

// The built-in model of a CSP name (compared without regard to case); null for any other CSP.
const KeyModel* KeyModelOf(const std::wstring& csp);
// The key type of a server entry: its hardware id, CSP and module.
UsbKeyType KeyTypeOf(const ToolInfo& tool);
// The number of attached keys of these types (a temporary inventory of its own).
int AttachedKeyCount(const std::vector<UsbKeyType>& types);

// Whether a process runs whose main module is exactly `path` (case-sensitive) and whose file name is
// exeName (without regard to case).
bool IsProcessRunning(const std::wstring& path, const std::wstring& exeName);
// Whether an "iexplore.exe" process runs.
bool IsIeRunning();

int CheckKeyConnectItem(std::wstring& text);
int CheckKeyCertStatusItem(std::wstring& text);

// 0, or -1 when a name is missing. The entry of cspName in g_serverTools is probed again and keeps the
// result (its uninstall key name filled from uninstallKeyName when empty).
int GetKeyDriverState(const std::wstring& uninstallKeyName, int& installed, const std::wstring& cspName, int& upToDate);
int CheckKeyDriverInstallItem(std::wstring& text);
// 0 when the entry's CSP opens, else its error code; then frees the modules the CSP leaves loaded.
DWORD UnloadCspModules(const ToolInfo& tool);
int CheckKeyDriverStatusItem(std::wstring& text);

int RepairKeyDriverInstallItem(std::wstring& text);
int RepairAllKeyDriverStatus(std::wstring& text);
int RepairKeyDriverStatusItem(int toolIndex, std::wstring& text);
// mode 2 installs or updates, mode 3 reinstalls the driver of g_serverTools[toolIndex].
int InstallKeyDriver(std::wstring& text, int toolIndex, int mode);
