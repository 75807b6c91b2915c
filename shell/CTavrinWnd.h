// The main window of VRNQTavrin: owns the pages of the seven tabs, the server lists shown on them, the
// request record, the tray icon and menu, the timers and the device registration. UI thread only.
#pragma once

#include <windows.h>

#include <list>
#include <string>

#include "AppSettings.h"
#include "CSingleInst.h"
#include "CTrayMenu.h"
#include "Notices.h"
#include "ServerRequest.h"
#include "UpdateLaunch.h"
#include "UIlib.h"

// One quick link (caption, address) or one help topic (title, text).
struct InfoItem {
  DuiLib::CDuiString title;
  DuiLib::CDuiString text;
};

class CTavrinWnd : public DuiLib::WindowImplBase {
 public:
  CTavrinWnd();
  ~CTavrinWnd() override;

  void InitWindow() override;
  void InitPages();
  void Shutdown();
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Messages, timers and the start-up data load.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnTimer(UINT_PTR id, BOOL& bHandled);
  LRESULT OnDeviceChange(WPARAM event, LPARAM record, BOOL& bHandled);
  int ParseServerData(int type, const std::string& reply);
  void InitNetworkStatus();
  void ShowNetworkStatus(int up);

  // Server lists: DNS reference list, quick links and help.
  void RequestDnsInfo();
  void RequestLinkList();
  void RequestHelpList();
  int ParseLinkList(const std::string& reply);
  int ParseHelpList(const std::string& reply);
  void FillLinkList();
  void ShowLinkListEmpty();
  void FillHelpTree();
  void ShowHelpTreeEmpty();

  // Notices: the tab's list and the poll's pop-up.
  void RequestNoticeList();
  int ParseNoticeList(const std::string& reply);
  void FillNoticeList();
  void ShowNoticeListEmpty();
  void ShowNoticePopups(const std::string& reply);

  // The update check and the updater's launch.
  int CheckForUpdate();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"Internet Explorer Server"; }
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override { return L"TavrinSkin.xml"; }
  LRESULT ResponseDefaultKeyEvent(WPARAM) override { return 0; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(129); }
  LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void OnTrayNotify(WPARAM id, LPARAM mouseMessage);
  void BringBack();
  void StartRequest(int type, const char* action);
  void OnSelectChanged(DuiLib::TNotifyUI& msg);
  void OpenLink(DuiLib::CControlUI* sender);
  void OpenNotice(DuiLib::CControlUI* sender);
  // The placeholder row "未获取到任何数据！" of an empty notice or link list.
  static void AddNoDataRow(DuiLib::CListUI* list);

  DuiLib::CListUI* m_toolList = nullptr;
  DuiLib::CListUI* m_noticeList = nullptr;
  // Notices
  std::list<NoticeInfo> m_notices;
  std::list<NoticeInfo> m_polledNotices;
  DuiLib::CListUI* m_linkList = nullptr;
  std::list<InfoItem> m_links;
  DuiLib::CTreeViewUI* m_helpTree = nullptr;
  std::list<InfoItem> m_helpItems;
  AppSettings m_settings;  // Settings: replaced from the registry by InitWindow
  int m_loadState = REQUEST_DNS_INFO;
  ServerRequest m_request;
  HDEVNOTIFY m_devNotify = nullptr;
  CSingleInst m_singleInst{CSingleInst::Program::Tavrin};
  HICON m_trayIconHandle = nullptr;
  NOTIFYICONDATAW m_trayIcon{};
  CTrayMenu* m_trayMenu = nullptr;
  int m_networkUp = 0;
  DuiLib::CControlUI* m_netStatusLabel = nullptr;
  DuiLib::CControlUI* m_netStatusIcon = nullptr;
  int m_tickCount = 0;
  int m_checkRunDone = 0;
  int m_firstDriverList = 1;
  // Update check
  DuiLib::CDuiString m_serverVersion;
  DuiLib::CDuiString m_updateUrl;
  UpdaterLaunchJob m_updaterJob;
  bool m_shutDown = false;  // Shutdown ran: the tray menu is gone for good
};

// The main window once InitWindow has finished; null before.
extern HWND g_hMainWnd;
