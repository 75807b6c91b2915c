// The main window's messages: routing, the custom messages of the workers, the three timers with the
// start-up data load and the housekeeping ticks, server replies, the network row and device changes.
#include <cstddef>
#include <cwctype>
#include <thread>

#include "CTavrinWnd.h"
#include "DeploymentSettings.h"
#include "ServerLists.h"
#include "SharedTypes.h"
#include "CUSBKey.h"
#include "SystemItems.h"
#include "Utils.h"

using namespace DuiLib;

LRESULT CTavrinWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  BOOL handled = TRUE;
  switch (uMsg) {
    case WM_TIMER:
      OnTimer(wParam, handled);
      if (handled) return 0;
      break;
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam, lParam, handled);
      return 0;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(wParam, lParam);
      return 0;
    default:
      break;
  }
  // The kit routes its standard messages to the slots and everything else to HandleCustomMessage.
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CTavrinWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case WM_SERVER_DATA: {
      const char* text = reinterpret_cast<const char*>(lParam);
      std::string reply = DecodeUnicodeEscapes(text ? text : "");
      int type = static_cast<int>(wParam);
      int parsed = ParseServerData(type, reply);
      if (type == REQUEST_DRIVER_LIST) {
        FillToolList();
        if (parsed && m_firstDriverList == 0) PostMessage(WM_DRIVER_UPDATES);
        if (parsed) m_firstDriverList = 0;
      }
      if (type == REQUEST_LINKS) FillLinkList();
      if (type == REQUEST_HELP) FillHelpTree();
      if (type == REQUEST_NOTICES) FillNoticeList();
      switch (type) {
        case REQUEST_DNS_INFO: m_loadState = REQUEST_DRIVER_LIST; break;
        case REQUEST_DRIVER_LIST: m_loadState = REQUEST_NOTICES; break;
        case REQUEST_NOTICES: m_loadState = REQUEST_LINKS; break;
        case REQUEST_LINKS: m_loadState = REQUEST_HELP; break;
        default: m_loadState = LOAD_STATE_WAIT; break;
      }
      bHandled = TRUE;
      return 0;
    }
    // Check page.
    case WM_CHECK_ITEM_RESULT:
      OnCheckItemResult(wParam, lParam);
      bHandled = TRUE;
      return 0;
    case WM_REPAIR_ITEM_RESULT:
      OnRepairItemResult(wParam, lParam);
      bHandled = TRUE;
      return 0;
    case WM_NETWORK_CHECKED:
      OnNetworkChecked(wParam != 0);
      bHandled = TRUE;
      return 0;
    case WM_DRIVER_UPDATES:
    case WM_TOOL_DOWNLOADED:
    case WM_TOOL_SETUP_DONE:
    case WM_TOOL_INSTALL:
    case WM_TOOLS_RELOAD:
    case WM_TOOL_UNINSTALL:
      bHandled = TRUE;
      return OnToolMessage(uMsg, wParam, lParam);
    case WM_UKEY_CHANGED:
      OnKeyChanged(wParam != 0);
      bHandled = TRUE;
      return 0;
    case WM_UKEY_STATUS:
      OnKeyStatus(lParam);
      bHandled = TRUE;
      return 0;
    case WM_PDF_VERIFY_STEP:
      OnPdfVerifyStep(wParam, lParam);
      bHandled = TRUE;
      return 0;
    case WM_PDF_REPORTED:  // the report's result is not used
      bHandled = TRUE;
      return 0;
    case WM_UPDATE_REPLY:
      OnDailyUpdateReply();
      bHandled = TRUE;
      return 0;
    case WM_NOTICE_POLLED: {
      const char* text = reinterpret_cast<const char*>(lParam);
      ShowNoticePopups(DecodeUnicodeEscapes(text ? text : ""));
      bHandled = TRUE;
      return 0;
    }
    default:
      bHandled = FALSE;
      return 0;
  }
}

int CTavrinWnd::ParseServerData(int type, const std::string& reply) {
  switch (type) {
    case REQUEST_HELP: return ParseHelpList(reply);
    case REQUEST_LINKS: return ParseLinkList(reply);
    case REQUEST_DNS_INFO: return ParseDnsInfo(reply);
    case REQUEST_DRIVER_LIST: return ParseDriverList(reply);
    case REQUEST_NOTICES: return ParseNoticeList(reply);
    default: return 0;
  }
}

void CTavrinWnd::OnTimer(UINT_PTR id, BOOL& bHandled) {
  switch (id) {
    case TIMER_DATA_LOAD: {
      int step = m_loadState;
      if (step != REQUEST_DNS_INFO && step != REQUEST_DRIVER_LIST && step != REQUEST_NOTICES &&
          step != REQUEST_LINKS && step != REQUEST_HELP)
        return;
      m_loadState = LOAD_STATE_WAIT;
      switch (step) {
        case REQUEST_DNS_INFO: RequestDnsInfo(); break;
        case REQUEST_DRIVER_LIST: StartRequest(REQUEST_DRIVER_LIST, "driver"); break;
        case REQUEST_NOTICES: RequestNoticeList(); break;
        case REQUEST_LINKS: RequestLinkList(); break;
        case REQUEST_HELP:
          RequestHelpList();
          SendUsageReport();
          ::KillTimer(m_hWnd, TIMER_DATA_LOAD);
          break;
      }
      return;
    }
    case TIMER_HOUSEKEEPING: {
      int c = ++m_tickCount;
      if (c % NoticePollTicks() == 0) {
        m_tickCount = 0;
        // The poll first: the tool check may hold this tick in a modal box.
        if (m_settings.updateNotice != 0) {
          uintptr_t poll = _beginthreadex(nullptr, 0, &NoticePollThread, m_hWnd, 0, nullptr);
          if (poll) CloseHandle(reinterpret_cast<HANDLE>(poll));
        }
        CheckToolUpdates();
      } else if (c % 6 == 0) {
        if (m_settings.updateApp == 0) {
          SYSTEMTIME now{};
          GetLocalTime(&now);
          unsigned offset = static_cast<unsigned>(now.wMinute - m_settings.updateMinute + 1);
          // The centre is asked off the window's thread; the check goes on when its reply is there.
          if (now.wHour == m_settings.updateHour && offset <= 2) StartUpdateRequest();
        }
      } else if (c % 3 == 0) {
        std::wstring text;
        int up = CheckNetworkItem(text);
        m_networkShown = true;
        if (m_networkUp == 0 && up) {
          m_loadState = REQUEST_DRIVER_LIST;
          ::KillTimer(m_hWnd, TIMER_DATA_LOAD);
          ::SetTimer(m_hWnd, TIMER_DATA_LOAD, 100, nullptr);
        }
        if (up != m_networkUp) {
          m_networkUp = up;
          ShowNetworkStatus(up);
        }
      }
      return;
    }
    case TIMER_PDF_RESULT:
      OnPdfResultTimer();
      return;
    default:
      bHandled = FALSE;  // the kit's own timers
  }
}

// The rest of the daily update check, with the reply of its request.
void CTavrinWnd::OnDailyUpdateReply() {
  std::string reply;
  if (!TakeUpdateReply(reply) || m_shutDown) return;
  // The question's loop may end the window (the updater's quit order).
  HWND hwnd = m_hWnd;
  int answer = OfferUpdate(reply);
  if (IsWindow(hwnd) && answer == IDYES) {
    Shutdown();
    Close(1);
  }
}

LRESULT CTavrinWnd::OnDeviceChange(WPARAM event, LPARAM record, BOOL&) {
  auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(record);
  constexpr size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || !header ||
      header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header->dbch_size < kNameOffset)
    return 0;
  // Device path past its "\\?\" prefix, upper case, "#" as "\": it then holds the hardware id.
  const wchar_t* name = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record)->dbcc_name;
  std::wstring path(name, wcsnlen(name, (header->dbch_size - kNameOffset) / sizeof(wchar_t)));
  path = path.size() > 4 ? path.substr(4) : std::wstring();
  for (wchar_t& ch : path) ch = ch == L'#' ? L'\\' : static_cast<wchar_t>(std::towupper(ch));
  if (g_usbKey.FindKeyTypeInPath(path) >= 0)
    SendMessage(WM_UKEY_CHANGED, event == DBT_DEVICEARRIVAL ? 1 : 0, 0);
  return 0;
}

void CTavrinWnd::InitNetworkStatus() {
  m_netStatusLabel = m_PaintManager.FindControl(L"statusbar_net");
  m_netStatusIcon = m_PaintManager.FindControl(L"statusbar_net_icon");
  // The ping may take seconds: it runs on a thread of its own, so the window shows at once and the row
  // follows as soon as the ping answers. The hosts are those of the start.
  HWND hwnd = m_hWnd;
  std::thread([hwnd, hosts = NetworkProbeHosts()] {
    std::wstring text;
    int up = CheckNetworkHosts(hosts, text);
    ::PostMessageW(hwnd, WM_NETWORK_CHECKED, up, 0);
  }).detach();
}

void CTavrinWnd::OnNetworkChecked(int up) {
  if (m_networkShown) return;  // a later check already decided
  m_networkUp = up;
  ShowNetworkStatus(up);
}

void CTavrinWnd::ShowNetworkStatus(int up) {
  if (!m_netStatusLabel || !m_netStatusIcon) return;
  m_netStatusLabel->SetText(up ? L"网络已连接" : L"网络未连接");
  m_netStatusIcon->SetBkImage(up ? L"network_connect.png" : L"network_disconnect.png");
}
