// The main window of VRNQTavrin: owns the pages of the seven tabs, the server lists shown on them, the
// request record, the tray icon and menu, the timers and the device registration. UI thread only.
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "CSingleInst.h"
#include "CheckItems.h"
#include "CTrayMenu.h"
#include "KeyPanelRows.h"
#include "PdfVerifyJob.h"
#include "ServerRequest.h"
#include "ToolJobs.h"
#include "ToolList.h"
#include "Notices.h"
#include "ServerRequest.h"
#include "UpdateLaunch.h"
#include "UIlib.h"

struct UpdateReply;  // the reply of the daily update check's request (UpdateCheck.cpp)
struct KeyRefreshJob;  // a key refresh thread's job and result (below)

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
  // USB-key panels under rows 0-3 and the key refresh (KeyPanels.cpp).
  void InitKeyPanels();
  void FillKeyDevicePanel();
  void FillKeyCertPanel();
  void FillKeyDriverPanel();
  void FillKeyDriverStatusPanel();
  void OnKeyDetailToggle(DuiLib::CControlUI* option);
  void ClearKeyPanels();
  void OnKeyChanged(bool arrived);  // WM_UKEY_CHANGED
  void OnKeyStatus(LPARAM job);     // WM_UKEY_STATUS: a key refresh, or the usage report's certificate
  void RefreshKeyStatus(const KeyRefreshJob* job);
  // Software manager: the driver list, the rows of "list_toolmgr", the tool jobs and the key types.
  int ParseDriverList(const std::string& reply);
  void FillToolList();
  void ShowToolListEmpty();
  void AddToolRow(int record);
  int UpdateToolRow(int row);
  int DeleteToolFile(int row);
  int DownloadTool(int row);
  int StartToolDownload(int record, const std::wstring& path);
  int InstallTool(int row);
  int UninstallTool(int row);
  void CheckToolUpdates();
  int LoadKeyTypes();
  int SaveKeyTypes();
  LRESULT OnToolMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Settings page and autostart.
  int LoadSettings();
  int SaveSettings(int restore);
  void ApplySettings();
  void OnSettingsClick(const DuiLib::CDuiString& name);
  void OnSettingsSelect(const DuiLib::CDuiString& name);

  // Usage report: its texts, then its certificate name read by a key refresh thread, then the request.
  int SendUsageReport();
  int FinishUsageReport(const KeyRefreshJob& job);
  // Voucher check page (pdfverify/PdfVerifyPage.cpp).
  bool OnPdfVerifyNotify(DuiLib::TNotifyUI& msg);
  void OnPdfVerifyTabSelected();
  DuiLib::CDuiString ChoosePdfFile();
  void SetPdfFilePath(const DuiLib::CDuiString& path);
  void OnPdfSelectFile();
  void OnPdfStartCheck();
  void ShowPdfVerifyView(int view);
  void SetPdfStepResult(int state, int step, bool finished);
  void SetPdfStepIcon(int state, int step, bool finished);
  void SetPdfStepToolTip(const DuiLib::CDuiString& text, int step);
  void OnPdfVerifyStep(WPARAM wParam, LPARAM lParam);
  void OnPdfResultTimer();
  void ShowPdfSubmitInfo();
  // Notices: the tab's list and the poll's pop-up.
  void RequestNoticeList();
  int ParseNoticeList(const std::string& reply);
  void FillNoticeList();
  void ShowNoticeListEmpty();
  void ShowNoticePopups(const std::string& reply);

  // The update check and the updater's launch. The start-up check asks the centre on the window's thread;
  // the daily one on a thread of its own, whose reply comes back as WM_UPDATE_REPLY.
  int CheckForUpdate();
  bool StartUpdateRequest();
  bool TakeUpdateReply(std::string& reply);
  int OfferUpdate(const std::string& reply);
  void OnDailyUpdateReply();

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
  bool EndCheckPageRun();  // true when an item is abnormal
  void ShowCheckVerdict(bool checkRun);
  void DisableRowRepair(int item);
  void OnNetworkChecked(int up);
  void SetCheckItemIcon(int item, int status);  // stops the row's animation
  // USB-key panels.
  bool BeginKeyPanelFill(int panel);
  void ShowKeyPanel(int panel, bool show);
  void SetCheckItemText(int item, const std::wstring& text, bool withToolTip = false);
  void FinishKeyDriverPanel(int panel, int rows, bool problem, const std::wstring& summary, const wchar_t* allGood,
                            const wchar_t* noRow);
  bool IsKeyPanelToggle(DuiLib::CControlUI* sender) const;
  // Software manager.
  int RecordOfRow(int row) const;  // record count-1-row, -1 for no record
  void ProbeRecord(ToolInfo& tool);
  void RefreshToolRows();
  void OnToolButton(DuiLib::CControlUI* button, bool install);
  DuiLib::COptionUI* SettingsOption(const wchar_t* name);
  void ShowSettingsSaveFailed();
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
  bool m_usageReportReading = false;  // the usage report waits for its certificate name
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
  bool m_runDisabled[CHECK_ITEM_COUNT] = {};  // row repair buttons the running repair disabled
  bool m_networkShown = false;      // a housekeeping check has shown the network state
  // USB-key panels: the panel, its row layout and its detail check box, by KeyPanel.
  DuiLib::CControlUI* m_keyPanels[KEY_PANEL_COUNT] = {};
  DuiLib::CContainerUI* m_keyPanelLayouts[KEY_PANEL_COUNT] = {};
  DuiLib::COptionUI* m_keyPanelChecks[KEY_PANEL_COUNT] = {};
  // Update check
  DuiLib::CDuiString m_serverVersion;
  DuiLib::CDuiString m_updateUrl;
  UpdaterLaunchJob m_updaterJob;
  std::shared_ptr<UpdateReply> m_updateReply;  // the daily check's request is out (null: none)
  bool m_shutDown = false;  // Shutdown ran: the tray menu is gone for good
  // Software manager.
  std::vector<ToolInfo> m_tools;
  HANDLE m_toolEvent = nullptr;
  int m_updatesOffered = 0;
  DownloadJob m_downloadJob;
  ToolSetupJob m_setupJob;
  // Voucher check: the job of the worker (pdfverify/).
  PdfVerifyJob m_pdfVerifyJob;
};

// A list row of height 200 with one centred label "未获取到任何数据！" named labelName.
DuiLib::CListContainerElementUI* NewPlaceholderRow(LPCWSTR labelName);

// The main window once InitWindow has finished; null before.
extern HWND g_hMainWnd;

// What a key refresh thread does, in this order, and what it brings back: WM_UKEY_STATUS carries the job
// (lParam), which the thread owns and which stays valid while the window handles the message.
struct KeyRefreshJob {
  bool enumerate = false;        // a key was plugged in or out
  bool readKeys = false;         // read the certificates of every key
  bool checkCertStatus = false;  // after a check run: the certificate-state item
  bool usageReport = false;      // the usage report's certificate name
  int certStatus = 0;
  std::wstring certStatusText;
  // The usage report's texts, taken before its certificate name.
  std::wstring systemVersion, browserVersion;
  std::string macAddress;
  std::wstring certName;
};

// Does the job under g_usbKey's lock where the inventory is read, then sends WM_UKEY_STATUS to g_hMainWnd.
DWORD WINAPI RefreshKeyCertificatesThread(LPVOID job);
// Starts it on a thread of its own with the job (taken over, also when no thread starts: then false).
bool StartKeyRefreshThread(KeyRefreshJob* job);
// Waits at most waitMs for the refresh threads to end; false when one still runs.
bool WaitForKeyRefreshThreads(DWORD waitMs);
// The simple display name of the first certificate of the first attached key; empty when there is none.
// Reads the key: refresh thread only.
std::wstring FirstKeyCertificateName();
