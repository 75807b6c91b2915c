// The main window: construction, start-up order, custom skin tags, hit test, close paths and the tray.
#include "CTavrinWnd.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "CaptionHitTest.h"
#include "SharedTypes.h"
#include "UsageReport.h"

using namespace DuiLib;

HWND g_hMainWnd = nullptr;

namespace {

constexpr WORD kWindowIcon = 107;
constexpr WORD kTrayIcon = 130;
// How long the program's end waits for its workers (the voucher worker, which its stop has told to end, and
// the key refresh threads, whose key modules nothing can stop): well within the updater's wait for the
// program's end.
constexpr DWORD kExitWaitMs = 2000;

// Tests drive the housekeeping ticks themselves (TAVRIN_NO_HOUSEKEEPING_TIMER=1), so that the real
// timer never adds a tick of its own under them.
bool HousekeepingTimerWanted() {
  const char* off = getenv("TAVRIN_NO_HOUSEKEEPING_TIMER");
  return !(off && *off && strcmp(off, "0") != 0);
}

}  // namespace

CTavrinWnd::CTavrinWnd() { m_trayIcon.cbSize = sizeof(m_trayIcon); }

CTavrinWnd::~CTavrinWnd() {
  PostQuitMessage(0);
  delete m_trayMenu;  // still here when the window ended without the tear-down (Alt+F4)
}

void CTavrinWnd::InitWindow() {
  SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetIcon(kWindowIcon);
  if (!m_singleInst.CheckInstance(m_hWnd)) {
    if (IsWindow(m_hWnd)) PostMessage(WM_CLOSE, 2);
    return;
  }
  MigrateNoticeSettings();
  SetIeTabProcGrowth();
  LoadSettings();
  LoadKeyTypes();
  // Update check at start: an accepted update closes the window, the updater does the rest. The question's
  // loop may also have ended the window (the updater's quit order): then nothing of it is left to set up.
  if (m_settings.updateApp != 0) {
    HWND hwnd = m_hWnd;
    int answer = CheckForUpdate();
    if (!IsWindow(hwnd)) return;
    if (answer == IDYES) {
      PostMessage(WM_CLOSE, 2);
      return;
    }
  }
  InitPages();
  ::SetTimer(m_hWnd, TIMER_DATA_LOAD, 100, nullptr);
  if (HousekeepingTimerWanted()) ::SetTimer(m_hWnd, TIMER_HOUSEKEEPING, 10000, nullptr);
  m_trayIconHandle = static_cast<HICON>(LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(kTrayIcon),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  AddTrayIcon(m_hWnd, m_trayIconHandle, m_trayIcon);
  m_trayMenu = new CTrayMenu(L"taskbar_menu.xml");
  g_hMainWnd = m_hWnd;
}

void CTavrinWnd::InitPages() {
  InitCheckPage();
  m_toolList = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list_toolmgr"));
  m_noticeList = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list_notice"));
  m_linkList = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list_link"));
  m_helpTree = dynamic_cast<CTreeViewUI*>(m_PaintManager.FindControl(L"helpTreeView"));
  for (CListUI* list : {m_toolList, m_noticeList, m_linkList, static_cast<CListUI*>(m_helpTree)})
    if (list) list->RemoveAll();
  InitNetworkStatus();
  m_request.hwnd = m_hWnd;
  m_checkJob.hwnd = m_repairJob.hwnd = m_hWnd;
  m_pdfVerifyJob.hwnd = m_hWnd;
  if (CControlUI* title = m_PaintManager.FindControl(L"HLayoutTitleName")) title->SetText(L"OrvandelTavrin v2.0.1.5");
  m_setupJob.hwnd = m_hWnd;
  m_downloadJob.hwnd = m_hWnd;
  m_toolEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!g_toolJobDone) g_toolJobDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!g_requestLock) g_requestLock = CreateEventW(nullptr, FALSE, TRUE, nullptr);

  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  m_devNotify = RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void CTavrinWnd::Shutdown() {
  if (m_devNotify) {
    UnregisterDeviceNotification(m_devNotify);
    m_devNotify = nullptr;
  }
  delete m_trayMenu;
  m_trayMenu = nullptr;
  m_shutDown = true;
  // The request thread holds the lock while it runs, tool jobs and repairs wait on m_toolEvent and
  // g_toolJobDone: they are left to the process's end rather than closed under a thread that may still
  // wait on them.
  Shell_NotifyIconW(NIM_DELETE, &m_trayIcon);
  m_tools.clear();
  m_notices.clear();
  m_links.clear();
  m_helpItems.clear();
  ::KillTimer(m_hWnd, TIMER_HOUSEKEEPING);
  ::KillTimer(m_hWnd, TIMER_PDF_RESULT);
}

CControlUI* CTavrinWnd::CreateControl(LPCTSTR pstrClass) {
  static const struct {
    const wchar_t* tag;
    const wchar_t* skin;
  } kPages[] = {{L"helpwnd", L"helpwnd.xml"}, {L"checkwnd", L"checkwnd.xml"},
                {L"verify_pdf_sign", L"pdf/verify_pdf_sign.xml"}};
  for (const auto& page : kPages) {
    if (_wcsicmp(pstrClass, page.tag) != 0) continue;
    CDialogBuilder builder;
    return builder.Create(page.skin, nullptr, nullptr, &m_PaintManager, nullptr);
  }
  return nullptr;
}

LRESULT CTavrinWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  return CaptionHitTest(m_hWnd, m_PaintManager, lParam, {L"ButtonUI", L"OptionUI"});
}

LRESULT CTavrinWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The updater's order to quit (SC_CLOSE with a non-zero lParam): tear down and end at once.
  if ((wParam & 0xFFF0) == SC_CLOSE && lParam != 0) {
    Shutdown();
    if (IsWindow(m_hWnd)) PostMessage(WM_CLOSE, 1);
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void CTavrinWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  const ULONGLONG deadline = GetTickCount64() + kExitWaitMs;
  // The worker writes into this window's job until it ends. One that has not ended in time keeps the
  // object: the loop ends, and with it the process, under it.
  if (!StopPdfVerifyWorker(m_pdfVerifyJob, kExitWaitMs)) {
    PostQuitMessage(0);
    return;
  }
  // A refresh thread touches nothing of the object (its send to the window, gone now, returns at once): it
  // gets what is left of the bound to end its read, then the process ends under it.
  ULONGLONG now = GetTickCount64();
  WaitForKeyRefreshThreads(now < deadline ? static_cast<DWORD>(deadline - now) : 0);
  delete this;
}

void CTavrinWnd::BringBack() {
  if (!IsWindow(m_hWnd)) return;
  if (IsIconic(m_hWnd)) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  if (!IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOW);
  SetForegroundWindow(m_hWnd);
}

void CTavrinWnd::OnTrayNotify(WPARAM id, LPARAM mouseMessage) {
  if (id != kTrayIconId) return;
  if (mouseMessage == WM_LBUTTONDBLCLK) {
    BringBack();
  } else if (mouseMessage == WM_RBUTTONUP && m_trayMenu) {
    POINT pt{};
    GetCursorPos(&pt);
    SetForegroundWindow(m_hWnd);
    // The menu's loop dispatches everything, the updater's quit order too: the menu is held here meanwhile,
    // and nothing of the window is touched after the loop unless it still stands.
    HWND hwnd = m_hWnd;
    std::unique_ptr<CTrayMenu> menu(std::exchange(m_trayMenu, nullptr));
    CDuiString command = menu->TrackPopupMenu(hwnd, pt);
    if (!IsWindow(hwnd) || m_shutDown) return;
    m_trayMenu = menu.release();
    if (_wcsicmp(command, L"show") == 0) {
      BringBack();
    } else if (_wcsicmp(command, L"exit") == 0) {
      Shutdown();
      Close(1);
    }
  }
}
