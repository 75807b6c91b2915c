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
constexpr DWORD kLaunchLimitMs = 30000;  // a launch thread that hangs does not keep the program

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
  if (!IsUpdateOffer(ownVersion.GetData(), m_serverVersion.GetData())) return 0;
  int answer = ShowMessageBox(m_hWnd, L"检测有新版本，是否更新？", L"更新提示", MB_YESNO | MB_ICONINFORMATION);
  if (answer == IDYES) {
    // The launch thread starts nothing for an address that is not a plain http(s) URL; the program
    // closes all the same.
    std::string downloadUrl = WideToAnsi(m_updateUrl.GetData());
    // Never closed: the launch thread may set it after this returns, and the program ends now.
    HANDLE launched = nullptr;
    if (!downloadUrl.empty()) {
      launched = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      m_updaterJob = UpdaterLaunchJob{m_hWnd, IDR_UPDATER_EXE, downloadUrl, WideToAnsi(OwnPath()), launched};
      uintptr_t thread = _beginthreadex(nullptr, 0, &UpdaterLaunchThread, &m_updaterJob, 0, nullptr);
      if (thread) CloseHandle(reinterpret_cast<HANDLE>(thread));
      else if (launched) SetEvent(launched);
    }
    Sleep(3000);
    // Writing out and checking a large updater may take longer than that: the program closes once it is out.
    if (launched) WaitForSingleObject(launched, kLaunchLimitMs);
  }
  return answer;
}
