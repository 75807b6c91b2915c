/*
 * Runs the updater's window through download, install and close. InitWindow checks for another
 * updater, binds the progress controls and adds the tray icon. The window-init notification then
 * starts the download thread, which reports progress and ends by sending WM_UPDATER_DOWNLOADED. A
 * success starts the install thread, whose outcome arrives posted as WM_UPDATER_INSTALLED. A
 * download failure and every install outcome go through Finish, whose timer later reaches OnTimer
 * to remove the icon and close. m_downloadParams is shared by address with the download thread.
 */
#include "CUpdateWnd.h"

#include <cwchar>
#include <memory>

#include "CTrayMenu.h"
#include "HttpClient.h"
#include "SharedTypes.h"
#include "UpdateInstall.h"
#include "Utils.h"

using namespace DuiLib;

namespace {

// Time between Finish and the close, during which a failure balloon stays visible.
constexpr UINT kCloseDelayMs = 3000;
const wchar_t kDownloadFailed[] = L"下载错误，升级失败！";
const wchar_t kReplaceFailed[] = L"无法替换程序文件，升级失败！";

}  // namespace

CUpdateWnd::CUpdateWnd(const std::wstring& url, const std::wstring& targetPath)
    : m_targetPath(targetPath), m_url(url) {
  m_trayIcon.cbSize = sizeof(m_trayIcon);
}

void CUpdateWnd::InitWindow() {
  // A refused window posts its close instead of sending it, so the close is handled after
  // InitWindow returns; Notify then skips the download because m_refused is set.
  if (!m_guard.CheckInstance(m_hWnd)) {
    m_refused = true;
    PostMessage(WM_CLOSE, 2);
    return;
  }
  // Null when the control is missing or is not a progress bar; the progress handler checks it
  // before each use.
  m_progress = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(L"down_progress"));
  if (CControlUI* name = m_PaintManager.FindControl(L"down_current_name"))
    name->SetText(FileNamePart(m_targetPath).c_str());
  m_percent = m_PaintManager.FindControl(L"down_progress_percent");
  if (m_percent) m_percent->SetText(L"0%");
  // Kept in m_trayIconImage because ShowFailure sets it again on the record for the balloon.
  m_trayIconImage = static_cast<HICON>(LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(IDI_UPDATER),
                                                  IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  // Fills m_trayIcon, the record that ShowFailure modifies and OnTimer deletes.
  AddUpdaterTrayIcon(m_hWnd, m_trayIconImage, m_trayIcon);
}

void CUpdateWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    if (!m_refused) StartDownload();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"down_taskbar_button") {
    ::ShowWindow(m_hWnd, SW_HIDE);
  } else if (msg.sType == DUI_MSGTYPE_TIMER) {
    OnTimer(msg);
  }
}

void CUpdateWnd::StartDownload() {
  // The same temp path is rebuilt in HandleCustomMessage and StartInstall. An empty GetTempDir
  // leaves just the bare file name.
  std::wstring destination = GetTempDir() + FileNamePart(m_targetPath);
  // A member, so the address handed to the thread stays valid while the window lives.
  m_downloadParams = DownloadParams{m_hWnd, m_url, destination};
  // Every download starts from its first byte.
  if (GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(destination.c_str());
  uintptr_t thread = _beginthreadex(nullptr, 0, &DownloadThreadProc, &m_downloadParams, 0, nullptr);
  // Nothing waits on the thread, so its handle is closed at once while the thread runs on.
  if (thread) CloseHandle(reinterpret_cast<HANDLE>(thread));
}

void CUpdateWnd::OnTimer(TNotifyUI& msg) {
  // Notify routes every kit timer here, so only the close timer is acted on.
  if (msg.wParam != TIMER_UPDATER_CLOSE) return;
  if (CControlUI* bg = m_PaintManager.FindControl(L"downloadbg")) m_PaintManager.KillTimer(bg, TIMER_UPDATER_CLOSE);
  Shell_NotifyIconW(NIM_DELETE, &m_trayIcon);
  PostMessage(WM_CLOSE, 1);
}

LRESULT CUpdateWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_UPDATER_TRAY) {
    // Only a left double-click on this icon while the window is hidden brings it back. The taskbar
    // button in Notify is the hiding side.
    if (wParam == UPDATER_TRAY_ID && lParam == WM_LBUTTONDBLCLK && !IsWindowVisible(m_hWnd)) {
      ::ShowWindow(m_hWnd, SW_SHOW);
      SetForegroundWindow(m_hWnd);
    }
    return 0;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CUpdateWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Left FALSE even for the updater's messages, so the base class still sees them.
  bHandled = FALSE;
  if (uMsg == WM_UPDATER_PROGRESS) {
    // wParam is unsigned, so anything above 100 is ignored; 57 sets the bar to 57 and the text to
    // "57%".
    if (m_progress && wParam <= 100) {
      m_progress->SetValue(static_cast<int>(wParam));
      CDuiString percent;
      percent.Format(L"%d%%", static_cast<int>(wParam));
      if (m_percent) m_percent->SetText(percent);
    }
  } else if (uMsg == WM_UPDATER_DOWNLOADED) {
    // 1 is DownloadUpdate's success and any other value a failure. The sender waits, so the
    // download thread blocks until StartInstall has launched its thread.
    if (wParam == 1) {
      StartInstall();
    } else {
      DeleteFileW((GetTempDir() + FileNamePart(m_targetPath)).c_str());  // nothing of a download stays behind
      Finish(kDownloadFailed);
    }
  } else if (uMsg == WM_UPDATER_INSTALLED) {
    // Installed closes without a balloon, Refused shows the download error, and NotReplaced the
    // replacement error.
    auto outcome = static_cast<InstallOutcome>(wParam);
    Finish(outcome == InstallOutcome::Installed ? nullptr
           : outcome == InstallOutcome::Refused ? kDownloadFailed
                                                : kReplaceFailed);
  }
  return 0;
}

void CUpdateWnd::StartInstall() {
  // The install waits for the main program and its file: it runs on its own thread, so that the window
  // goes on answering meanwhile.
  auto* job = new InstallJob{m_hWnd, GetTempDir() + FileNamePart(m_targetPath), m_targetPath};
  // On success InstallThreadProc owns and frees the job. On failure it is freed here, along with
  // the download.
  uintptr_t thread = _beginthreadex(nullptr, 0, &InstallThreadProc, job, 0, nullptr);
  if (thread) {
    CloseHandle(reinterpret_cast<HANDLE>(thread));
  } else {
    DeleteFileW(job->download.c_str());
    delete job;
    Finish(kReplaceFailed);
  }
}

void CUpdateWnd::Finish(const wchar_t* failure) {
  if (failure) ShowFailure(failure);
  if (IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
  // The timer reaches OnTimer through Notify after kCloseDelayMs.
  if (CControlUI* bg = m_PaintManager.FindControl(L"downloadbg"))
    m_PaintManager.SetTimer(bg, TIMER_UPDATER_CLOSE, kCloseDelayMs);
}

void CUpdateWnd::ShowFailure(const wchar_t* text) {
  // NIF_INFO makes the shell show szInfo as a balloon.
  m_trayIcon.uFlags |= NIF_INFO;
  m_trayIcon.hIcon = m_trayIconImage;
  // At most size-1 characters are copied, so the last element is not written by this copy and a
  // longer text is cut.
  wcsncpy(m_trayIcon.szInfo, text, ARRAYSIZE(m_trayIcon.szInfo) - 1);
  Shell_NotifyIconW(NIM_MODIFY, &m_trayIcon);
}

unsigned __stdcall DownloadThreadProc(void* params) {
  const auto* p = static_cast<const DownloadParams*>(params);
  HWND window = p->window;
  std::string url = WideToAnsi(p->url), destination = WideToAnsi(p->destination);
  // With no window or an empty converted string, the thread ends without sending any message.
  if (!window || url.empty() || destination.empty()) return 0;
  int result = DownloadUpdate(window, url, destination);
  // Synchronous: the handler, including the start of the install, runs before this thread ends.
  SendMessageW(window, WM_UPDATER_DOWNLOADED, result, 0);
  return 0;
}

unsigned __stdcall InstallThreadProc(void* job) {
  // Takes ownership, so the job is freed on every return.
  std::unique_ptr<InstallJob> install(static_cast<InstallJob*>(job));
  InstallOutcome outcome = InstallUpdate(install->download, install->target);
  // Posted, so this thread does not wait for the window before it frees the job.
  PostMessageW(install->window, WM_UPDATER_INSTALLED, static_cast<WPARAM>(outcome), 0);
  return 0;
}

int DownloadUpdate(HWND progressWindow, const std::string& url, const std::string& destination) {
  int result = 0;
  // result stays 0, a failure, when no handle can be made.
  if (CURL* handle = NewCurlHandle()) {
    HttpClient client;
    client.forUpdater = true;
    client.minAverageRate = kMinDownloadRate;
    client.rateGraceSeconds = kDownloadRateGraceSeconds;
    result = client.Download(progressWindow, handle, url, destination);
    FreeCurlHandle(handle);
  }
  return result;
}

void AddUpdaterTrayIcon(HWND window, HICON icon, NOTIFYICONDATAW& record) {
  // This ID and callback message are what HandleMessage's tray branch matches.
  AddNotifyIcon(window, icon, UPDATER_TRAY_ID, WM_UPDATER_TRAY, L"程序更新中", record);
}
