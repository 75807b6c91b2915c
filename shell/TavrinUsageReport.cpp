// The one-time usage report of the main window, sent by the last step of the start-up data load.
#include "CTavrinWnd.h"
#include "UsageReport.h"

int CTavrinWnd::SendUsageReport() {
  if (m_settings.infoFlag != 0) return 0;
  // The Windows and browser version texts and the first key certificate's name.
  std::wstring systemVersion, browserVersion, certName;
  std::string macAddress;
  GetMacAddress(macAddress);
  m_request.type = REQUEST_USAGE_REPORT;
  m_request.url = InterfaceCenterUrl("dataRecord");
  m_request.body = UsageReportBody(macAddress, browserVersion, systemVersion, certName);
  // A report that never left (no thread) is not remembered, so that the next start sends it.
  if (!StartServerRequest(m_request)) return 0;
  m_settings.infoFlag = 1;
  HKEY key = nullptr;
  if (OpenSettingsKey(true, &key) != ERROR_SUCCESS) return 0;
  const DWORD sent = 1;
  LSTATUS written =
      RegSetValueExW(key, kInfoFlagValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sent), sizeof sent);
  RegCloseKey(key);
  return written == ERROR_SUCCESS ? 1 : 0;
}
