// The main window of VRNQTavrin: owns the pages of the seven tabs, the server lists shown on them, the
// request record, the tray icon and menu, the timers and the device registration. UI thread only.
#pragma once

#include <windows.h>

#include <list>
#include <string>

#include "CSingleInst.h"
#include "CheckItems.h"
#include "CTrayMenu.h"
#include "ServerRequest.h"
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

  // Check page.
  void InitCheckPage();
  void ResetCheckPage();
  void StartCheckAll();
  void StartRepairAll();
  void StartRepairItem(int item);
  void StartKeyDriverRepair(DuiLib::CControlUI* button);
  void SaveCheckLog();
  void ShowCheckItemResult(const CheckItemResult& result);
  int HasAbnormalItem();
  void SetCheckItemToolTip(const std::wstring& text, int item);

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
  // Check page: the click routes, the two result messages, the verdict after a run.
  bool OnCheckPageClick(DuiLib::TNotifyUI& msg);
  void OnCheckItemResult(WPARAM started, LPARAM result);
  void OnRepairItemResult(WPARAM started, LPARAM job);
  bool BeginCheckPageRun();
  void ShowCheckVerdict(bool checkRun);
  void OnNetworkChecked(int up);

  DuiLib::CListUI* m_toolList = nullptr;
  DuiLib::CListUI* m_noticeList = nullptr;
  DuiLib::CListUI* m_linkList = nullptr;
  std::list<InfoItem> m_links;
  DuiLib::CTreeViewUI* m_helpTree = nullptr;
  std::list<InfoItem> m_helpItems;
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
  bool m_shutDown = false;
  // Check page.
  DuiLib::CButtonUI* m_checkButton = nullptr;
  DuiLib::CButtonUI* m_repairButton = nullptr;
  DuiLib::CGifAnimUI* m_checkGif = nullptr;
  DuiLib::CGifAnimUI* m_itemGifs[CHECK_ITEM_COUNT] = {};
  DuiLib::CControlUI* m_checkTip = nullptr;
  DuiLib::CControlUI* m_itemTexts[CHECK_ITEM_COUNT] = {};
  DuiLib::CButtonUI* m_itemButtons[CHECK_ITEM_COUNT] = {};
  DuiLib::CButtonUI* m_checkLogButton = nullptr;
  CheckJob m_checkJob;
  RepairJob m_repairJob;
  bool m_checkPageRunning = false;  // a check or repair thread of the page runs
  bool m_networkShown = false;      // a housekeeping check has shown the network state  // Shutdown ran: the tray menu is gone for good
};

// The main window once InitWindow has finished; null before.
extern HWND g_hMainWnd;
