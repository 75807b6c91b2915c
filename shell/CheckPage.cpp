// The check page: its controls, the start of the check and repair threads, each result drawn in its row,
// the overall verdict, the tooltips and the saved check log.
#include <cwchar>

#include "CMsgBox.h"
#include "CTavrinWnd.h"
#include "CheckLog.h"
#include "JobThread.h"
#include "KeyItems.h"
#include "SharedTypes.h"
#include "Utils.h"

using namespace DuiLib;

namespace {

// Cells of one 16-pixel-high strip: passed at x 0, warning at 16, failed at 32.
constexpr wchar_t kIconPassed[] = L"file='check_small_icons.png' source='0,0,16,16' ";
constexpr wchar_t kIconFailed[] = L"file='check_small_icons.png' source='32,0,48,16' ";
constexpr wchar_t kIconWarning[] = L"file='check_small_icons.png' source='16,0,32,16' ";
constexpr wchar_t kCloseIeFirst[] = L"需先关闭IE浏览器后再修复";
// A row's full text becomes its tooltip only when it measures at least this many pixels wide.
constexpr int kToolTipMinWidth = 460;

// Browser rows run from CHECK_ITEM_SECURITY_LEVEL up to the last item. A browser repair is refused
// or left alone while IE runs.
bool IsBrowserItem(int item) { return item >= CHECK_ITEM_SECURITY_LEVEL && item < CHECK_ITEM_COUNT; }

void StopRowAnimation(CGifAnimUI* gif) {
  if (gif && gif->IsPlaying()) gif->StopGif();
}

void StartRowAnimation(CGifAnimUI* gif) {
  if (!gif) return;
  gif->SetBkImage(L"check_item_loading.gif");
  gif->PlayGif();
}

template <class T>
T* FindAs(CPaintManagerUI& pm, const std::wstring& name) {
  return dynamic_cast<T*>(pm.FindControl(name.c_str()));
}

// Appends the text to the file as one block: a write that fails takes back what it added, and a file it
// created is removed again.
bool AppendWhole(const std::wstring& path, const std::string& bytes) {
  // Taken before the open, because OPEN_ALWAYS creates a missing file. Without this, a failed
  // write could not tell a new file from an old one.
  bool existed = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  // Share mode 0 keeps any other handle off the file while the block is appended.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The old size is remembered so that a failed append can truncate the file back to it.
  LARGE_INTEGER size{}, zero{};
  bool ok = GetFileSizeEx(file, &size) && SetFilePointerEx(file, zero, nullptr, FILE_END);
  for (size_t done = 0; ok && done < bytes.size();) {
    DWORD written = 0;
    // Writes in pieces of at most 1 MiB: 2.5 MiB takes three writes. A write that reports zero
    // bytes stops the loop instead of spinning on it.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  // Cuts off whatever the partial append added, so the file keeps only its old contents.
  if (!ok) {
    SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
  }
  CloseHandle(file);
  if (!ok && !existed) DeleteFileW(path.c_str());
  return ok;
}

}  // namespace

// Controls are looked up by name plus a row index, e.g. "loading_gif0" and "sys_check_btn0". A
// control the skin lacks stays null, and every later use checks for null.
void CTavrinWnd::InitCheckPage() {
  m_checkButton = FindAs<CButtonUI>(m_PaintManager, L"btn_check");
  m_repairButton = FindAs<CButtonUI>(m_PaintManager, L"btn_repair");
  m_checkGif = FindAs<CGifAnimUI>(m_PaintManager, L"check_gif");
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i)
    m_itemGifs[i] = FindAs<CGifAnimUI>(m_PaintManager, L"loading_gif" + std::to_wstring(i));
  m_checkTip = m_PaintManager.FindControl(L"sys_check_tip");
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i)
    m_itemTexts[i] = m_PaintManager.FindControl((L"sys_check_item" + std::to_wstring(i)).c_str());
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i)
    m_itemButtons[i] = FindAs<CButtonUI>(m_PaintManager, L"sys_check_btn" + std::to_wstring(i));
  m_checkLogButton = FindAs<CButtonUI>(m_PaintManager, L"sys_check_log");
  if (m_checkLogButton) {
    m_checkLogButton->SetVisible(false);
    m_checkLogButton->SetTextColor(0x7EC0EE);
    m_checkLogButton->SetHotTextColor(0xFF0066);
    m_checkLogButton->SetPushedTextColor(0x7EC0EE);
  }
  // Every row starts as OK, so HasAbnormalItem reports nothing before the first run.
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i) m_checkJob.items[i] = CheckItemResult{i, CHECK_STATUS_OK, {}};
  InitKeyPanels();
}

// Returns the page to its idle look. The shared log is cleared under g_checkLogLock, the same lock
// SaveCheckLog reads it under. The voucher list's header and border are styled here as well.
void CTavrinWnd::ResetCheckPage() {
  {
    std::lock_guard<std::mutex> lock(g_checkLogLock);
    g_checkLog.clear();
  }
  if (m_checkGif) m_checkGif->SetBkImage(L"check.gif");
  if (m_checkTip) m_checkTip->SetText(L"请点击全面检测扫描当前系统环境");
  if (m_checkLogButton) m_checkLogButton->SetVisible(false);
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i) {
    StopRowAnimation(m_itemGifs[i]);
    if (m_itemGifs[i]) m_itemGifs[i]->SetBkImage(L"");
    if (m_itemTexts[i]) m_itemTexts[i]->SetText(g_checkItemNames[i]);
    if (m_itemButtons[i]) m_itemButtons[i]->SetAttribute(L"visible", L"false");
    m_checkJob.items[i] = CheckItemResult{i, CHECK_STATUS_OK, {}};
  }
  if (m_checkButton) m_checkButton->SetEnabled(true);
  if (m_repairButton) m_repairButton->SetEnabled(false);
  if (CControlUI* header = m_PaintManager.FindControl(L"list_verifypdf_header")) {
    header->SetBkColor(0xFFD4ECFC);
    header->SetPadding(RECT{0, 1, 0, 0});
  }
  if (auto* list = FindAs<CListUI>(m_PaintManager, L"list_verifypdf")) {
    list->SetInset(RECT{1, 0, 1, 1});
    list->SetBorderColor(0xFFC2D3E9);
    list->SetBorderSize(1);
    list->SetBorderRound(SIZE{1, 1});
    list->SetItemLineColor(0xFFD4ECFC);
  }
}

// Runs may not overlap: they share m_checkJob, the registry values and the clock. Both big buttons stay
// disabled until the run's end record or done message.
bool CTavrinWnd::BeginCheckPageRun() {
  if (m_checkPageRunning) return false;
  m_checkPageRunning = true;
  if (m_checkButton) m_checkButton->SetEnabled(false);
  if (m_repairButton) m_repairButton->SetEnabled(false);
  return true;
}

// Checked first because ResetCheckPage would otherwise wipe the rows of a run in progress.
void CTavrinWnd::StartCheckAll() {
  if (m_checkPageRunning) return;
  if (auto* list = FindAs<CListUI>(m_PaintManager, L"list_check")) list->SelectItem(0, false);
  ResetCheckPage();
  BeginCheckPageRun();
  Sleep(10);
  if (m_checkGif) m_checkGif->PlayGif();
  if (m_checkTip) m_checkTip->SetText(L"正在进行检测，此过程大概需要几秒钟时间，请耐心等待...");
  // The thread gets only the window handle, not a copy of m_checkJob. If it cannot start, the run
  // flag is dropped and the page is reset again.
  if (StartThread(CheckAllThread, m_hWnd)) return;
  // No run: the page stays as it was reset, free for the next click.
  m_checkPageRunning = false;
  if (m_checkGif) m_checkGif->StopGif();
  ResetCheckPage();
}

// With IE running, browser rows keep their buttons. Every other visible row button is disabled for
// the run, and EndCheckPageRun gives it back.
void CTavrinWnd::StartRepairAll() {
  if (!BeginCheckPageRun()) return;
  bool ieRunning = IsIeRunning();
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i)
    if (!IsBrowserItem(i) || !ieRunning) DisableRowRepair(i);
  m_checkJob.hwnd = m_hWnd;
  // The thread works on its own copy of m_checkJob. A failed start ends the run at once, so every
  // button is restored.
  if (!StartJobThread(RepairFailedItemsThread, m_checkJob)) EndCheckPageRun();
}

// The IE check comes before BeginCheckPageRun, so a refusal leaves the page idle with every button
// as it was.
void CTavrinWnd::StartRepairItem(int item) {
  if (m_checkPageRunning || !HasItemRepair(item)) return;
  m_repairJob.hwnd = m_hWnd;
  m_repairJob.item.index = item;
  if (IsBrowserItem(item) && IsIeRunning()) {
    ShowMessageBox(m_hWnd, kCloseIeFirst, L"提示", MB_ICONINFORMATION);
    return;
  }
  // Its result is not needed: m_checkPageRunning was tested on entry.
  BeginCheckPageRun();
  DisableRowRepair(item);
  if (!StartJobThread(RepairOneItemThread, m_repairJob)) EndCheckPageRun();
}

void CTavrinWnd::StartKeyDriverRepair(CControlUI* button) {
  if (!button || !BeginCheckPageRun()) return;  // a refused start leaves the button as it was
  button->SetEnabled(false);
  // The tag is the row's tool, set by AddKeyDriverRows. It serves as both the key index and the
  // default item. The button's name then replaces the item, e.g. tag 2 on "repair_driver_btn"
  // gives item CHECK_ITEM_KEY_DRIVER_INSTALL with keyIndex 2.
  int tag = static_cast<int>(button->GetTag());
  m_repairJob.hwnd = m_hWnd;
  m_repairJob.item.index = tag;
  m_repairJob.keyIndex = tag;
  if (button->GetName() == L"repair_driver_status_btn") m_repairJob.item.index = CHECK_ITEM_KEY_DRIVER_STATUS;
  if (button->GetName() == L"repair_driver_btn") m_repairJob.item.index = CHECK_ITEM_KEY_DRIVER_INSTALL;
  if (StartJobThread(RepairKeyItemThread, m_repairJob)) return;
  EndCheckPageRun();
  button->SetEnabled(true);
}

bool CTavrinWnd::OnCheckPageClick(TNotifyUI& msg) {
  CDuiString name = msg.pSender->GetName();
  if (name == L"btn_check") {
    ClearKeyPanels();
    StartCheckAll();
  } else if (name == L"btn_repair") {
    StartRepairAll();
  } else if (name.Find(L"sys_check_btn") >= 0) {
    // The item number: what follows the 13 characters of the prefix.
    const wchar_t* digits = name.GetLength() > 13 ? name.GetData() + 13 : L"";
    StartRepairItem(*digits ? static_cast<int>(std::wcstol(digits, nullptr, 10)) : -1);
  } else if (name == L"repair_driver_status_btn" || name == L"repair_driver_btn") {
    StartKeyDriverRepair(msg.pSender);
  } else if (m_checkLogButton && msg.pSender == m_checkLogButton) {
    SaveCheckLog();
  } else {
    return false;
  }
  return true;
}

// A visible row button, disabled while the repair runs; the run's end gives it back.
void CTavrinWnd::DisableRowRepair(int item) {
  if (!m_itemButtons[item] || !m_itemButtons[item]->IsVisible()) return;
  m_itemButtons[item]->SetEnabled(false);
  m_runDisabled[item] = true;
}

// The page is free again: rows the run did not repair (the browser rule stopped it, a repair ended
// undecided, or it never started) get their buttons back, and the two big buttons follow the verdict.
bool CTavrinWnd::EndCheckPageRun() {
  // Read before anything is reset: the verdict decides whether the repair button is enabled.
  bool abnormal = HasAbnormalItem() != 0;
  m_checkPageRunning = false;
  for (int i = 0; i < CHECK_ITEM_COUNT; ++i) {
    if (m_runDisabled[i] && m_itemButtons[i]) m_itemButtons[i]->SetEnabled(true);
    m_runDisabled[i] = false;
  }
  if (m_checkButton) m_checkButton->SetEnabled(true);
  if (m_repairButton) m_repairButton->SetEnabled(abnormal);
  return abnormal;
}

// checkRun picks the wording of a check run; otherwise a repair's wording is shown. Both use the
// verdict from EndCheckPageRun, which also frees the page.
void CTavrinWnd::ShowCheckVerdict(bool checkRun) {
  bool abnormal = EndCheckPageRun();
  if (m_checkGif) {
    m_checkGif->StopGif();
    m_checkGif->SetBkImage(abnormal ? L"check_error.png" : L"check.gif");
  }
  if (!m_checkTip) return;
  if (checkRun)
    m_checkTip->SetText(abnormal ? L"检测完毕，您的环境检测异常，请立即修复" : L"检测完毕，您的环境一切正常");
  else
    m_checkTip->SetText(abnormal ? L"修复完毕，部分环境修复失败"
                                 : L"修复完毕，您的环境一切正常。请关闭所有浏览器，重新插入USBKey。");
}

void CTavrinWnd::OnCheckItemResult(WPARAM started, LPARAM param) {
  auto* result = reinterpret_cast<CheckItemResult*>(param);
  // Index CHECK_ITEM_COUNT is accepted on purpose: it is the run's end record, one past the last
  // row.
  if (!result || result->index < 0 || result->index > CHECK_ITEM_COUNT) return;
  SetCheckItemToolTip(result->text, result->index);
  // For the end record, a WARNING status means a finished check run. It shows the log button and
  // asks for the DNS list again. Any other status is shown with the repair wording. The end
  // record's text is passed to SetCheckItemToolTip, which ignores its index.
  if (result->index == CHECK_ITEM_COUNT) {
    ShowCheckVerdict(result->status == CHECK_STATUS_WARNING);
    if (result->status == CHECK_STATUS_WARNING) {
      if (m_checkLogButton) m_checkLogButton->SetVisible(true);
      RequestDnsInfo();
    }
    m_checkRunDone = 1;
    return;
  }
  // A start record carries only its index: it is never drawn as a result.
  if (started) {
    StartRowAnimation(m_itemGifs[result->index]);
    return;
  }
  ShowCheckItemResult(*result);
  if (result->index == CHECK_ITEM_NETWORK) ShowNetworkStatus(result->status == CHECK_STATUS_OK);
}

// The job belongs to the repair thread. Each finished single repair ends the page's run through
// ShowCheckVerdict(false).
void CTavrinWnd::OnRepairItemResult(WPARAM started, LPARAM param) {
  auto* job = reinterpret_cast<RepairJob*>(param);
  if (!job || job->item.index < 0 || job->item.index >= CHECK_ITEM_COUNT) return;
  if (started) {
    StartRowAnimation(m_itemGifs[job->item.index]);
    return;
  }
  SetCheckItemToolTip(job->item.text, job->item.index);
  ShowCheckItemResult(job->item);
  ShowCheckVerdict(false);
}

void CTavrinWnd::ShowCheckItemResult(const CheckItemResult& result) {
  int i = result.index;
  if (i < 0 || i >= CHECK_ITEM_COUNT) return;
  // Stored in m_checkJob, so HasAbnormalItem and a later repair-all see the newest state of the
  // row.
  m_checkJob.items[i].status = result.status;
  m_checkJob.items[i].text = result.text;
  SetCheckItemIcon(i, result.status);
  if (m_itemTexts[i]) m_itemTexts[i]->SetText(result.text.c_str());
  if (CButtonUI* button = m_itemButtons[i]) {
    // OK hides the row's button and FAILED shows it enabled. Any other status, such as a warning,
    // leaves the button as it was.
    if (result.status == CHECK_STATUS_OK) {
      button->SetAttribute(L"visible", L"false");
    } else if (result.status == CHECK_STATUS_FAILED) {
      button->SetEnabled(true);
      button->SetAttribute(L"visible", L"true");
    }
  }
  // The key rows rebuild their panels; the driver panels may change rows 2 and 3 again.
  if (i == CHECK_ITEM_KEY_CONNECT) FillKeyDevicePanel();
  if (i == CHECK_ITEM_KEY_CERT) FillKeyCertPanel();
  if (i == CHECK_ITEM_KEY_DRIVER_INSTALL) FillKeyDriverPanel();
  if (i == CHECK_ITEM_KEY_DRIVER_STATUS) FillKeyDriverStatusPanel();
}

void CTavrinWnd::SetCheckItemIcon(int item, int status) {
  CGifAnimUI* gif = m_itemGifs[item];
  if (!gif) return;
  StopRowAnimation(gif);
  gif->SetBkImage(status == CHECK_STATUS_OK       ? kIconPassed
                  : status == CHECK_STATUS_FAILED ? kIconFailed
                                                  : kIconWarning);
}

// Only the six items listed and the browser range can make the page abnormal. A status below
// CHECK_STATUS_OK on any other item does not enable the repair button.
int CTavrinWnd::HasAbnormalItem() {
  static const int kCounted[] = {CHECK_ITEM_AUTOPLAY,          CHECK_ITEM_TIME,     CHECK_ITEM_REGISTRY,
                                 CHECK_ITEM_ROOT_CERT,         CHECK_ITEM_KEY_DRIVER_INSTALL,
                                 CHECK_ITEM_KEY_DRIVER_STATUS};
  for (int item : kCounted)
    if (m_checkJob.items[item].status < CHECK_STATUS_OK) return 1;
  for (int item = CHECK_ITEM_SECURITY_LEVEL; item < CHECK_ITEM_COUNT; ++item)
    if (m_checkJob.items[item].status < CHECK_STATUS_OK) return 1;
  return 0;
}

// Only these six items get tooltips. The text is measured in font 2 on a single line. A 300-pixel
// text clears the tooltip, while a 500-pixel text becomes it.
void CTavrinWnd::SetCheckItemToolTip(const std::wstring& text, int item) {
  if (item != CHECK_ITEM_KEY_DRIVER_INSTALL && item != CHECK_ITEM_KEY_DRIVER_STATUS && item != CHECK_ITEM_OS_VERSION &&
      item != CHECK_ITEM_IE_VERSION && item != CHECK_ITEM_ROOT_CERT && item != CHECK_ITEM_ACTIVEX)
    return;
  SIZE size = CRenderEngine::GetTextSize(nullptr, &m_PaintManager, text.c_str(), 2, DT_SINGLELINE);
  if (m_itemTexts[item]) m_itemTexts[item]->SetToolTip(size.cx >= kToolTipMinWidth ? text.c_str() : L"");
}

// The log is appended to the chosen file, never written over it.
void CTavrinWnd::SaveCheckLog() {
  wchar_t file[2048] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrTitle = L"日志另存为";
  ofn.lpstrFilter = L"Text Files(*.txt)\0*.txt\0All Files\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 2048;
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetSaveFileNameW(&ofn)) return;
  std::wstring path(file, wcsnlen(file, 2048));
  auto endsWith = [&](const wchar_t* tail) {
    size_t n = wcslen(tail);
    return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
  };
  // Only with the "Text Files" filter: "report" becomes "report.txt", and "a.Txt" becomes
  // "a.Txt.txt", because only ".txt" and ".TXT" count.
  if (ofn.nFilterIndex == 1 && !endsWith(L".txt") && !endsWith(L".TXT")) path += L".txt";
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(g_checkLogLock);
    // Converted under the lock, then written after the lock is released, so the check threads are
    // not held up by file input and output.
    bytes = WideToAnsi(g_checkLog);
  }
  if (!AppendWhole(path, bytes)) ShowMessageBox(m_hWnd, L"日志保存失败", L"提示", MB_ICONINFORMATION);
}
