#include "KeyItems.h"

#include "ProcessFinder.h"

bool IsIeRunning() {
  ProcessFinder finder(L"iexplore.exe");
  HANDLE process = finder.FindWithToolhelp(nullptr);
  if (!process) return false;
  CloseHandle(process);
  return true;
}

namespace {

// Item 0 not connected keeps items 1-3 out of a run; the driver items report "no verdict".
int NotChecked(std::wstring& text, int result) {
  text = L"暂未检测";
  return result;
}

int NotRepaired(std::wstring& text) {
  text = L"暂未修复";
  return 0;
}

}  // namespace

int CheckKeyConnectItem(std::wstring& text) { return NotChecked(text, 0); }
int CheckKeyCertStatusItem(std::wstring& text) { return NotChecked(text, 0); }
int CheckKeyDriverInstallItem(std::wstring& text) { return NotChecked(text, -1); }
int CheckKeyDriverStatusItem(std::wstring& text) { return NotChecked(text, -1); }
int RepairKeyDriverInstallItem(std::wstring& text) { return NotRepaired(text); }
int RepairAllKeyDriverStatus(std::wstring& text) { return NotRepaired(text); }
int RepairKeyDriverStatusItem(int, std::wstring& text) { return NotRepaired(text); }
int InstallKeyDriver(std::wstring& text, int, int) { return NotRepaired(text); }
