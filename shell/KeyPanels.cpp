// The USB-key panels under rows 0-3 of the check page, their toggles, and the key refresh when a key is
// plugged in or out.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "CTavrinWnd.h"
#include "CUSBKey.h"
#include "KeyItems.h"
#include "KeyPanelRows.h"
#include "SharedTypes.h"

using namespace DuiLib;

namespace {

// Control names for each panel, indexed by KeyPanel: the panel itself, the layout that holds its
// rows, and the check box that toggles it. Entry i serves panel i in every loop over
// KEY_PANEL_COUNT.
const struct {
  const wchar_t* panel;
  const wchar_t* layout;
  const wchar_t* check;
} kKeyPanelNames[KEY_PANEL_COUNT] = {
    {L"ukey_device_panel", L"detail_info_layout0", L"ukey_detail_info_checkbox"},
    {L"ukey_cert_panel", L"detail_info_layout1", L"cert_detail_info_checkbox"},
    {L"ukey_driver_panel", L"detail_info_layout2", L"driver_detail_info_checkbox"},
    {L"ukey_driver_status_panel", L"detail_info_layout3", L"driver_status_info_checkbox"},
};

// The refresh threads still running: the window's end waits for them, briefly.
std::mutex g_refreshMutex;
std::condition_variable g_refreshDone;
// This counts the threads started but not yet ended. It changes only under g_refreshMutex, and
// g_refreshDone fires when it drops to zero.
int g_refreshRunning = 0;

// Each successful increment in StartKeyRefreshThread needs exactly one call here. Only the last
// thread to end wakes WaitForKeyRefreshThreads.
void RefreshEnded() {
  std::lock_guard<std::mutex> lock(g_refreshMutex);
  if (--g_refreshRunning == 0) g_refreshDone.notify_all();
}

// The item's name followed by the text in parentheses; g_checkItemNames is indexed by item.
std::wstring Captioned(int item, const std::wstring& text) {
  return std::wstring(g_checkItemNames[item]) + L"(" + text + L")";
}

}  // namespace

// Every wait on a key module is here, off the window's thread: the enumeration and the reads under the
// inventory's lock, which is released before the result goes to the window.
DWORD WINAPI RefreshKeyCertificatesThread(LPVOID parameter) {
  // The thread owns the job and deletes it when it returns. SendMessageW below blocks until the
  // window has handled WM_UKEY_STATUS, so the window may read the job only inside that handler.
  std::unique_ptr<KeyRefreshJob> job(static_cast<KeyRefreshJob*>(parameter));
  if (job->enumerate) g_usbKey.Enumerate();
  // Keys are read one index per pass, and the lock is taken for each key rather than for all of
  // them. keyCount is read again on every pass, so a count that changes between passes is
  // followed. When readKeys is false, no pass runs.
  for (int i = 0; job->readKeys; ++i) {
    EnterCriticalSection(&g_usbKey.lock);
    bool more = i < g_usbKey.keyCount;
    if (more) {
      auto it = g_usbKey.keys.find(i);
      if (it != g_usbKey.keys.end()) it->second.ReadCertificates();
      g_usbKey.ShowKeys();
    }
    LeaveCriticalSection(&g_usbKey.lock);
    // The break comes after LeaveCriticalSection, so the loop never exits with the lock held.
    if (!more) break;
  }
  if (job->checkCertStatus) job->certStatus = CheckKeyCertStatusItem(job->certStatusText);
  if (job->usageReport) job->certName = FirstKeyCertificateName();
  // When no main window is set, no message is sent and the result is discarded along with the job.
  if (HWND hwnd = g_hMainWnd) SendMessageW(hwnd, WM_UKEY_STATUS, 0, reinterpret_cast<LPARAM>(job.get()));
  // The count drops only after the window has handled the result, so a waiter is not released
  // while a handler is still reading the job.
  RefreshEnded();
  return 0;
}

// The count goes up before CreateThread, so a waiter never sees zero while a thread is about to
// start. On success the thread owns the job. On failure the job is deleted here and the count is
// undone, so the caller must not touch the job after this call either way.
bool StartKeyRefreshThread(KeyRefreshJob* job) {
  {
    std::lock_guard<std::mutex> lock(g_refreshMutex);
    ++g_refreshRunning;
  }
  HANDLE thread = CreateThread(nullptr, 0, RefreshKeyCertificatesThread, job, 0, nullptr);
  if (!thread) {
    delete job;
    RefreshEnded();
    return false;
  }
  // Closing the handle does not stop the thread. Nothing joins it, so the counter is the only way
  // to wait for it.
  CloseHandle(thread);
  return true;
}

// The result is true when no refresh thread is running, at once or within waitMs, and false on
// timeout. The predicate guards against spurious wakeups.
bool WaitForKeyRefreshThreads(DWORD waitMs) {
  std::unique_lock<std::mutex> lock(g_refreshMutex);
  return g_refreshDone.wait_for(lock, std::chrono::milliseconds(waitMs), [] { return g_refreshRunning == 0; });
}

// A control that is missing or of another type leaves its slot null. BeginKeyPanelFill refuses a
// panel whose panel or layout is null, and the other methods check each pointer before using it.
void CTavrinWnd::InitKeyPanels() {
  for (int i = 0; i < KEY_PANEL_COUNT; ++i) {
    m_keyPanels[i] = m_PaintManager.FindControl(kKeyPanelNames[i].panel);
    m_keyPanelLayouts[i] = dynamic_cast<CContainerUI*>(m_PaintManager.FindControl(kKeyPanelNames[i].layout));
    m_keyPanelChecks[i] = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(kKeyPanelNames[i].check));
  }
}

// Each fill starts from an empty panel of height 0 and adds height as rows go in. On false the
// caller does nothing, and the panel keeps its old rows.
bool CTavrinWnd::BeginKeyPanelFill(int panel) {
  if (!m_keyPanels[panel] || !m_keyPanelLayouts[panel]) return false;
  m_keyPanelLayouts[panel]->RemoveAll();
  m_keyPanels[panel]->SetFixedHeight(0);
  return true;
}

// Showing a panel also selects its toggle, so it opens expanded. Hiding leaves the selection as it
// is.
void CTavrinWnd::ShowKeyPanel(int panel, bool show) {
  if (m_keyPanels[panel]) m_keyPanels[panel]->SetVisible(show);
  if (COptionUI* check = m_keyPanelChecks[panel]) {
    check->SetVisible(show);
    if (show) check->Selected(true);
  }
}

void CTavrinWnd::SetCheckItemText(int item, const std::wstring& text, bool withToolTip) {
  if (!m_itemTexts[item]) return;
  m_itemTexts[item]->SetText(text.c_str());
  if (withToolTip) m_itemTexts[item]->SetToolTip(text.c_str());
}

// A row that is incomplete, or that the layout refuses, is deleted and not counted, so the height
// is 25 per row actually added. For example, three keys with one failed row give 50.
void CTavrinWnd::FillKeyDevicePanel() {
  if (!BeginKeyPanelFill(KEY_PANEL_DEVICE)) return;
  int rows = 0;
  for (const CSmartCardObj& key : g_usbKey.ShownKeys()) {
    CHorizontalLayoutUI* row = CreateKeyPanelRow(KEY_ROW_DEVICE);
    if (!IsWholeKeyPanelRow(row, KEY_ROW_DEVICE) || !m_keyPanelLayouts[KEY_PANEL_DEVICE]->Add(row)) {
      delete row;
      continue;
    }
    row->GetItemAt(KEY_ROW_TEXT)->SetText(KeyDeviceText(key).c_str());
    m_keyPanels[KEY_PANEL_DEVICE]->SetFixedHeight(kKeyPanelRowHeight * ++rows);
    ShowKeyPanel(KEY_PANEL_DEVICE, true);
  }
  if (rows == 0) ShowKeyPanel(KEY_PANEL_DEVICE, false);
}

void CTavrinWnd::FillKeyCertPanel() {
  if (!BeginKeyPanelFill(KEY_PANEL_CERT)) return;
  // If no key is shown, the panel is hidden. Otherwise the height starts from the 0 set by
  // BeginKeyPanelFill and grows by each key's return value.
  std::vector<CSmartCardObj> keys = g_usbKey.ShownKeys();
  if (keys.empty()) {
    ShowKeyPanel(KEY_PANEL_CERT, false);
    return;
  }
  CControlUI* panel = m_keyPanels[KEY_PANEL_CERT];
  // For example, a key whose certificate list is 50 high adds 75. The panel is shown even if every
  // key added 0.
  for (const CSmartCardObj& key : keys)
    panel->SetFixedHeight(panel->GetFixedHeight() + AddKeyCertRows(m_keyPanelLayouts[KEY_PANEL_CERT], key));
  ShowKeyPanel(KEY_PANEL_CERT, true);
}

void CTavrinWnd::FillKeyDriverPanel() {
  if (!BeginKeyPanelFill(KEY_PANEL_DRIVER)) return;
  std::vector<KeyDriverRow> found;
  std::wstring summary;
  // empty is taken under the lock, so the branch after the unlock matches the list that was read.
  bool problem = false, empty;
  EnterCriticalSection(&g_serverToolsLock);
  empty = g_serverTools.empty();
  for (size_t i = 0; i < g_serverTools.size(); ++i) {
    ToolInfo& tool = g_serverTools[i];
    // This presence flag is stored in the shared tool list, where FillKeyDriverStatusPanel reads
    // it under the same lock.
    tool.keyPresent = AttachedKeyCount({KeyTypeOf(tool)}) > 0 ? 1 : 0;
    // There are three cases. Installed and up to date gives a row with no button. Installed but
    // outdated, or not installed with a key attached, gives a row with a repair button plus a
    // summary entry. A tool that is neither installed nor has a key attached gets no row.
    if (tool.installed && tool.upToDate) {
      found.push_back({tool.name + L"(驱动已安装)", false, static_cast<int>(i)});
    } else if (tool.installed) {
      found.push_back({tool.name + L"{c #ea9066}(有新版本的驱动可以更新，请在“软件管理”中更新驱动){c}", true,
                       static_cast<int>(i)});
      summary += tool.name + L"有新版本可以更新 ";
      problem = true;
    } else if (tool.keyPresent) {
      found.push_back({tool.name + L"{c #ea9066}(驱动未安装){c}", true, static_cast<int>(i)});
      summary += L"未安装" + tool.name + L" ";
      problem = true;
    }
  }
  LeaveCriticalSection(&g_serverToolsLock);
  // For an empty tool list only the item text changes: the panel stays empty, and its visibility
  // and icon are left as they were.
  if (empty) {
    SetCheckItemText(CHECK_ITEM_KEY_DRIVER_INSTALL, Captioned(CHECK_ITEM_KEY_DRIVER_INSTALL, L"未获取到任何驱动信息"));
    return;
  }
  int rows = AddKeyDriverRows(m_keyPanelLayouts[KEY_PANEL_DRIVER], KEY_ROW_DRIVER, found);
  FinishKeyDriverPanel(KEY_PANEL_DRIVER, rows, problem, summary, L"驱动已安装",
                       L"未安装任何USBKey驱动，请在“软件管理”中选择安装相关驱动");
}

void CTavrinWnd::FillKeyDriverStatusPanel() {
  if (!BeginKeyPanelFill(KEY_PANEL_DRIVER_STATUS)) return;
  std::vector<KeyDriverRow> found;
  std::wstring summary;
  bool problem = false;
  EnterCriticalSection(&g_serverToolsLock);
  for (size_t i = 0; i < g_serverTools.size(); ++i) {
    const ToolInfo& tool = g_serverTools[i];
    // Only installed tools with a key attached get a row here.
    if (!tool.installed || !tool.keyPresent) continue;
    int index = static_cast<int>(i);
    if (tool.driverState == DRIVER_STATE_OK) {
      found.push_back({tool.name + L"(驱动状态正常)", false, index});
    } else if (tool.driverState == DRIVER_STATE_NOT_RUNNING) {
      found.push_back({tool.name + L"{c #ea9066}(未启动) {c}", true, index});
      summary += tool.name + L"(未启动) ";
      problem = true;
    } else if (tool.driverState == DRIVER_STATE_CSP_FAILED) {
      found.push_back({tool.name + L"{c #ff0000}(状态异常) {c}", true, index});
      summary += tool.name + L"(状态异常) ";
      problem = true;
    } else {
      // An unknown state gets a row with a button, but adds nothing to the summary and does not
      // count as a problem.
      found.push_back({tool.name, true, index});
    }
  }
  LeaveCriticalSection(&g_serverToolsLock);
  int rows = AddKeyDriverRows(m_keyPanelLayouts[KEY_PANEL_DRIVER_STATUS], KEY_ROW_DRIVER_STATUS, found);
  // No row at all counts as a problem of its own here.
  FinishKeyDriverPanel(KEY_PANEL_DRIVER_STATUS, rows, problem || rows == 0, summary, L"驱动状态正常",
                       L"未检测到已安装的驱动，请先安装驱动");
}

// Rows 2 and 3 after their panel: passed with rows and no problem; a problem makes the stored status 0
// and shows the summary; no row at all hides the panel and shows the text for none.
void CTavrinWnd::FinishKeyDriverPanel(int panel, int rows, bool problem, const std::wstring& summary,
                                      const wchar_t* allGood, const wchar_t* noRow) {
  // m_keyPanels[panel] is not checked here; the fill methods reach this only after
  // BeginKeyPanelFill has succeeded.
  if (rows > 0) {
    m_keyPanels[panel]->SetFixedHeight(kKeyPanelRowHeight * rows);
    ShowKeyPanel(panel, true);
  }
  int item = panel == KEY_PANEL_DRIVER ? CHECK_ITEM_KEY_DRIVER_INSTALL : CHECK_ITEM_KEY_DRIVER_STATUS;
  // Some traces: 2 rows and no problem give allGood with OK. 2 rows with a problem give the
  // summary plus a tooltip and FAILED. 0 rows always end in the noRow text and FAILED below.
  if (rows > 0 && !problem) {
    SetCheckItemText(item, Captioned(item, allGood));
    SetCheckItemIcon(item, CHECK_STATUS_OK);
  } else if (problem) {
    // Only a problem sets the stored status. The driver panel with no rows and no problem changes
    // only the icon and text.
    m_checkJob.items[item].status = CHECK_STATUS_FAILED;
    if (!summary.empty()) {
      SetCheckItemText(item, Captioned(item, summary), true);
      SetCheckItemIcon(item, CHECK_STATUS_FAILED);
    }
  }
  if (rows == 0) {
    ShowKeyPanel(panel, false);
    SetCheckItemText(item, Captioned(item, noRow));
    SetCheckItemIcon(item, CHECK_STATUS_FAILED);
  }
}

// All header rows share kKeyCertExpander as their name, so any certificate expander counts, not
// just one.
bool CTavrinWnd::IsKeyPanelToggle(CControlUI* sender) const {
  if (!sender) return false;
  for (COptionUI* check : m_keyPanelChecks)
    if (check && sender == check) return true;
  return sender->GetName() == kKeyCertExpander;
}

// A panel check box shows or hides its whole panel. An expander shows or hides the list held in
// its tag and moves the certificate panel's height by that list's height: with a panel of 125 and
// a list of 50, folding gives 75 and unfolding gives 125 again.
void CTavrinWnd::OnKeyDetailToggle(CControlUI* sender) {
  auto* option = dynamic_cast<COptionUI*>(sender);
  if (!option) return;
  for (int i = 0; i < KEY_PANEL_COUNT; ++i) {
    if (option != m_keyPanelChecks[i]) continue;
    if (m_keyPanels[i]) m_keyPanels[i]->SetVisible(option->IsSelected());
    return;
  }
  CControlUI* panel = m_keyPanels[KEY_PANEL_CERT];
  CContainerUI* layout = m_keyPanelLayouts[KEY_PANEL_CERT];
  auto* list = reinterpret_cast<CControlUI*>(option->GetTag());
  // The tag is used only while its list is still one of the panel's children.
  if (option->GetName() != kKeyCertExpander || !panel || !layout || !list || layout->GetItemIndex(list) < 0) return;
  int height = list->GetFixedHeight();
  if (option->IsSelected()) {
    list->SetVisible(true);
    panel->SetFixedHeight(panel->GetFixedHeight() + height);
  } else {
    // std::max keeps the height from going below 0.
    panel->SetFixedHeight(std::max(0, panel->GetFixedHeight() - height));
    list->SetVisible(false);
  }
}

// Fixed heights are left as they are; the next fill resets them to 0 through BeginKeyPanelFill.
void CTavrinWnd::ClearKeyPanels() {
  for (int i = 0; i < KEY_PANEL_COUNT; ++i) {
    if (m_keyPanelLayouts[i]) m_keyPanelLayouts[i]->RemoveAll();
    if (m_keyPanels[i]) m_keyPanels[i]->SetVisible(false);
    if (m_keyPanelChecks[i]) m_keyPanelChecks[i]->SetVisible(false);
  }
}

void CTavrinWnd::OnKeyChanged(bool arrived) {
  // The enumeration and the reads wait for a read in progress: the refresh thread runs them, and its
  // WM_UKEY_STATUS shows the result.
  auto* job = new KeyRefreshJob;
  // Every plug-in or removal enumerates the keys again.
  job->enumerate = true;
  // A removal before the first run reads the keys that are left too: the enumeration emptied their
  // certificates, and nothing of a run reads them again. After a run the certificate-state item reads them.
  job->readKeys = arrived || !m_checkRunDone;
  // The certificate-state item is checked again only after a check run.
  job->checkCertStatus = m_checkRunDone != 0;
  if (arrived) {
    // The output is flushed so a reader of stdout sees the line at once.
    std::printf("KeyInserted \n");
    std::fflush(stdout);
  }
  // The result is ignored: if the thread cannot start, the job is already deleted and this change
  // shows nothing.
  StartKeyRefreshThread(job);
}

// A null lParam reaches RefreshKeyStatus, which then refreshes everything except the certificate
// item.
void CTavrinWnd::OnKeyStatus(LPARAM lParam) {
  const auto* job = reinterpret_cast<const KeyRefreshJob*>(lParam);
  if (job && job->usageReport)
    FinishUsageReport(*job);
  else
    RefreshKeyStatus(job);
}

// The connection item follows the number of shown keys. The certificate item changes only after a
// check run, for a job that asked for it. There a certStatus of 1 gives OK and any other value
// gives FAILED.
void CTavrinWnd::RefreshKeyStatus(const KeyRefreshJob* job) {
  bool attached = g_usbKey.ShownKeyCount() > 0;
  SetCheckItemIcon(CHECK_ITEM_KEY_CONNECT, attached ? CHECK_STATUS_OK : CHECK_STATUS_FAILED);
  SetCheckItemText(CHECK_ITEM_KEY_CONNECT, Captioned(CHECK_ITEM_KEY_CONNECT, attached ? L"USBKey已连接" : L"USBKey未连接"));
  FillKeyDevicePanel();
  if (m_checkRunDone && job && job->checkCertStatus) {
    SetCheckItemText(CHECK_ITEM_KEY_CERT, Captioned(CHECK_ITEM_KEY_CERT, job->certStatusText));
    SetCheckItemIcon(CHECK_ITEM_KEY_CERT, job->certStatus == 1 ? CHECK_STATUS_OK : CHECK_STATUS_FAILED);
  }
  FillKeyCertPanel();
}
