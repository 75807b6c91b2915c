// The one-time usage report of the main window, sent by the last step of the start-up data load.
#include "CTavrinWnd.h"
#include "CUSBKey.h"
#include "SystemItems.h"
#include "UsageReport.h"

namespace {

// The simple display name of the first certificate of the first attached key; empty when there is none.
std::wstring FirstKeyCertificateName() {
  std::wstring name;
  EnterCriticalSection(&g_usbKey.lock);
  if (g_usbKey.Enumerate() > 0) {
    CSmartCardObj& key = g_usbKey.keys.begin()->second;
    key.ReadCertificates();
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

}  // namespace

int CTavrinWnd::SendUsageReport() {
  if (m_settings.infoFlag != 0) return 0;
  // The Windows and browser version texts and the first key certificate's name.
  std::wstring systemVersion, browserVersion;
  if (!CheckOsVersionItem(systemVersion)) systemVersion.clear();
  if (!CheckIeVersionItem(browserVersion)) browserVersion.clear();
  std::wstring certName = FirstKeyCertificateName();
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
