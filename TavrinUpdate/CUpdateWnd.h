// The updater's window ("downdlg.xml"): the file's name and the download's progress, a tray icon, and
// after the download the check, the close of the main program and the replacement of its file.
#pragma once

#include <string>

#include "CPopupWnd.h"
#include "CSingleInst.h"

constexpr UINT_PTR TIMER_UPDATER_CLOSE = 510;  // kit timer on "downloadbg": the updater's end
constexpr UINT UPDATER_TRAY_ID = 128;
constexpr WORD IDI_UPDATER = 107;

// What the download thread gets: the window that hears of progress and the end, the URL, the file.
struct DownloadParams {
  HWND window = nullptr;
  std::wstring url;
  std::wstring destination;
};

// What the install thread gets (its own copy): the window that hears of the outcome, the download, the
// program file it replaces.
struct InstallJob {
  HWND window = nullptr;
  std::wstring download;
  std::wstring target;
};

class CUpdateWnd : public CPopupWnd {
 public:
  CUpdateWnd(const std::wstring& url, const std::wstring& targetPath);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void StartDownload();
  void OnTimer(DuiLib::TNotifyUI& msg);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"UIUpdateWnd"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override { return L"downdlg.xml"; }
  LRESULT ResponseDefaultKeyEvent(WPARAM) override { return FALSE; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(129); }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void StartInstall();
  // The end of the update: the failure's balloon (none when it is null), the window hidden, the close timer.
  void Finish(const wchar_t* failure);
  void ShowFailure(const wchar_t* text);

  std::wstring m_targetPath;
  std::wstring m_url;
  DuiLib::CProgressUI* m_progress = nullptr;
  DuiLib::CControlUI* m_percent = nullptr;
  DownloadParams m_downloadParams;
  HICON m_trayIconImage = nullptr;
  NOTIFYICONDATAW m_trayIcon{};
  CSingleInst m_guard{CSingleInst::Program::TavrinUpdate};
  bool m_refused = false;  // another updater runs: this one only closes
};

// Thread procedure of the download; sends WM_UPDATER_DOWNLOADED with 1 or 0 when it ends. Returns 0.
unsigned __stdcall DownloadThreadProc(void* params);
// Thread procedure of the install (InstallUpdate); posts WM_UPDATER_INSTALLED with the outcome. Returns 0.
unsigned __stdcall InstallThreadProc(void* job);
// One transfer of the URL to destination with the updater's progress and error-page rules; 1 on success.
int DownloadUpdate(HWND progressWindow, const std::string& url, const std::string& destination);
// Adds the updater's tray icon (tip "程序更新中") with the callback WM_UPDATER_TRAY.
void AddUpdaterTrayIcon(HWND window, HICON icon, NOTIFYICONDATAW& record);
