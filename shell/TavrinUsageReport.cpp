// The one-time usage report of the main window, sent by the last step of the start-up data load.
#include "CTavrinWnd.h"
#include "CUSBKey.h"
#include "SystemItems.h"
#include "UsageReport.h"

std::wstring FirstKeyCertificateName() {
  std::wstring name;
  EnterCriticalSection(&g_usbKey.lock);
  if (g_usbKey.Enumerate() > 0) {
    CSmartCardObj& key = g_usbKey.keys.begin()->second;
    key.ReadCertificates();
    g_usbKey.ShowKeys();
    for (const auto& [container, list] : key.certContainers.containers) {
      if (list.records.empty()) continue;
      const CertRecord& first = list.records.front();
      PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, first.der,
                                                         static_cast<DWORD>(first.derLength));
      if (cert) {
        wchar_t text[512] = {};
        CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, 512);
        name = text;
        CertFreeCertificateContext(cert);
      }
      break;
    }
  }
  LeaveCriticalSection(&g_usbKey.lock);
  return name;
}

// The Windows and browser version texts and the adapter's address; the first key certificate's name is
// read by a key refresh thread, whose WM_UKEY_STATUS goes on with FinishUsageReport. 0 when no report
// was started (already sent, or one waits for its name).
int CTavrinWnd::SendUsageReport() {
  if (m_settings.infoFlag != 0 || m_usageReportReading) return 0;
  auto* job = new KeyRefreshJob;
  job->usageReport = true;
  if (!CheckOsVersionItem(job->systemVersion)) job->systemVersion.clear();
  if (!CheckIeVersionItem(job->browserVersion)) job->browserVersion.clear();
  GetMacAddress(job->macAddress);
  // A report that never left (no thread) is not remembered, so that the next start sends it.
  m_usageReportReading = StartKeyRefreshThread(job);
  return m_usageReportReading ? 1 : 0;
}

int CTavrinWnd::FinishUsageReport(const KeyRefreshJob& job) {
  m_usageReportReading = false;
  m_request.type = REQUEST_USAGE_REPORT;
  m_request.url = InterfaceCenterUrl("dataRecord");
  m_request.body = UsageReportBody(job.macAddress, job.browserVersion, job.systemVersion, job.certName);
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
