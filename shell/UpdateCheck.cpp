// The update check: the newest version from the interface centre against the own file version, the
// question, and the start of the updater.
#include "CMsgBox.h"
#include "CTavrinWnd.h"
#include "FileVersion.h"
#include "HttpClient.h"
#include "UpdateLaunch.h"
#include "Utils.h"

using namespace DuiLib;

namespace {

constexpr DWORD kPathChars = 1024;

std::wstring OwnPath() {
  wchar_t path[kPathChars] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, kPathChars);
  return n > 0 && n < kPathChars ? std::wstring(path, n) : std::wstring();
}

}  // namespace

int CTavrinWnd::CheckForUpdate() {
  std::wstring exePath = OwnPath();
  CDuiString ownVersion = GetFileVersionText(exePath.c_str());
  std::string reply;
  if (!HttpGet(InterfaceCenterUrl("softversion"), reply) || reply.empty()) return 0;
  std::wstring version, url;
  if (ParseSoftVersion(DecodeUnicodeEscapes(reply), version, url)) {
    m_serverVersion = version.c_str();
    m_updateUrl = url.c_str();
  }
  // An address the updater could not take is no offer either: asking would end the program for an
  // update that cannot come.
  if (!IsUpdateOffer(ownVersion.GetData(), m_serverVersion.GetData(), m_updateUrl.GetData())) return 0;
  int answer = ShowMessageBox(m_hWnd, L"检测有新版本，是否更新？", L"更新提示", MB_YESNO | MB_ICONINFORMATION);
  if (answer == IDYES) {
    std::string downloadUrl = WideToAnsi(m_updateUrl.GetData());
    if (!downloadUrl.empty()) {
      m_updaterJob = UpdaterLaunchJob{m_hWnd, IDR_UPDATER_EXE, downloadUrl, WideToAnsi(OwnPath())};
      uintptr_t thread = _beginthreadex(nullptr, 0, &UpdaterLaunchThread, &m_updaterJob, 0, nullptr);
      if (thread) CloseHandle(reinterpret_cast<HANDLE>(thread));
    }
    Sleep(3000);
  }
  return answer;
}
