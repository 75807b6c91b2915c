/*
 * Checks and repairs the client's environment item by item, with each item's check function,
 * status rule and optional repair held in one table indexed by item. CheckAllThread runs every
 * check, and the repair threads run either the repairs of the failed items or one item's repair.
 * Each item is reported to a window with a start message (wParam 1), then a done message (wParam
 * 0) whose lParam points to a record holding index, text and status. The record is reused for
 * every item, so the window reads it during the synchronous send. A run ends with a record whose
 * index is CHECK_ITEM_COUNT.
 */
#include "CheckItems.h"

#include <memory>

#include "CMsgBox.h"
#include "CheckLog.h"
#include "CompatViewItem.h"
#include "IeSecurityItems.h"
#include "KeyItems.h"
#include "RootCertItems.h"
#include "SharedTypes.h"
#include "SystemItems.h"

// Indexed like kItems; SendDone builds each shown text from these names.
const wchar_t* const g_checkItemNames[CHECK_ITEM_COUNT] = {
    L"USBKey连接状态",         L"USBKey中证书状态",     L"USBKey驱动是否安装",     L"USBKey驱动状态",
    L"操作系统版本",           L"IE浏览器版本",         L"网络连接状态",           L"系统自动播放功能检测",
    L"本地时间与网络时间差别", L"DNS域名解析正确性检测", L"注册表项完整性检测",     L"根证书安装检测",
    L"浏览器默认安全级别检测", L"浏览器信任站点检测",   L"启用SSL/TLS设置",        L"启用显示混合内容",
    L"启用通过域访问数据源",   L"启用跨域浏览窗口和框架", L"微软脚本补丁安装检测", L"浏览器兼容性视图检测",
    L"启用ActiveX控件和插件",  L"浏览器ActiveX筛选"};

// Set by each repair thread; the owner of the IE message box.
HWND g_hRepairWnd = nullptr;

namespace {

using ItemFunction = int (*)(std::wstring&);

// How a result becomes a status.
enum class Rule {
  NonZero,   // 0 failed, else passed
  Sign,      // above 0 passed, 0 failed, below 0 undecided
  TwoWarns,  // 2 undecided, else as NonZero
  Dns,       // 1 passed, 0 undecided, -1 and -2 failed
  Always,    // passed
};

struct ItemEntry {
  ItemFunction check;
  Rule rule;
  ItemFunction repair;  // null: no repair of its own
};

// With Rule::Always the registry item always passes and shows "完整".
int RegistryComplete(std::wstring& text) {
  text = L"完整";
  return 1;
}

// The cleared text shows as the bare name followed by "()"; RepairItemStatus passes this item
// anyway.
int RegistryRepaired(std::wstring& text) {
  text.clear();
  return 1;
}

// Index order must match g_checkItemNames. ReportRepair calls the repair pointer without a null
// check, so its callers pass only items that have one, or the key driver state item, which is
// handled apart.
const ItemEntry kItems[CHECK_ITEM_COUNT] = {
    {CheckKeyConnectItem, Rule::NonZero, nullptr},
    {CheckKeyCertStatusItem, Rule::NonZero, nullptr},
    {CheckKeyDriverInstallItem, Rule::Sign, RepairKeyDriverInstallItem},
    {CheckKeyDriverStatusItem, Rule::Sign, nullptr},  // repaired by RepairAllKeyDriverStatus and a new check
    {CheckOsVersionItem, Rule::NonZero, nullptr},
    {CheckIeVersionItem, Rule::NonZero, nullptr},
    {CheckNetworkItem, Rule::NonZero, nullptr},
    {CheckAutoPlayItem, Rule::TwoWarns, RepairAutoPlayItem},
    {CheckTimeDiffItem, Rule::TwoWarns, RepairTimeItem},
    {CheckDnsItem, Rule::Dns, nullptr},
    {RegistryComplete, Rule::Always, RegistryRepaired},
    {CheckRootCertItem, Rule::NonZero, RepairRootCertItem},
    {CheckDefaultSecurityLevelItem, Rule::NonZero, RepairDefaultSecurityLevelItem},
    {CheckTrustedSitesItem, Rule::NonZero, RepairTrustedSitesItem},
    {CheckSecureProtocolsItem, Rule::NonZero, RepairSecureProtocolsItem},
    {CheckMixedContentItem, Rule::NonZero, RepairMixedContentItem},
    {CheckCrossDomainDataItem, Rule::NonZero, RepairCrossDomainDataItem},
    {CheckCrossDomainFramesItem, Rule::NonZero, RepairCrossDomainFramesItem},
    {CheckScriptPatchItem, Rule::NonZero, RepairScriptPatchItem},
    {CheckCompatViewItem, Rule::Sign, RepairCompatViewItem},
    {CheckActiveXItem, Rule::NonZero, RepairActiveXItem},
    {CheckActiveXFilterItem, Rule::NonZero, RepairActiveXFilterItem},
};

// With TwoWarns, 2 is undecided, 5 passed and 0 failed. With Dns, -2 failed and 0 undecided.
int ApplyRule(Rule rule, int result) {
  switch (rule) {
    case Rule::NonZero: return result != 0 ? CHECK_STATUS_OK : CHECK_STATUS_FAILED;
    case Rule::Sign:
      return result > 0 ? CHECK_STATUS_OK : result == 0 ? CHECK_STATUS_FAILED : CHECK_STATUS_WARNING;
    case Rule::TwoWarns:
      return result == 2 ? CHECK_STATUS_WARNING : result != 0 ? CHECK_STATUS_OK : CHECK_STATUS_FAILED;
    case Rule::Dns:
      return result == 1 ? CHECK_STATUS_OK : result == 0 ? CHECK_STATUS_WARNING : CHECK_STATUS_FAILED;
    case Rule::Always: return CHECK_STATUS_OK;
  }
  // Reached only by a value outside the listed rules.
  return CHECK_STATUS_FAILED;
}

// Guards the table lookup in CheckItemStatus against an out-of-range index.
bool IsItem(int item) { return item >= 0 && item < CHECK_ITEM_COUNT; }

// The shown text of item 9 comes from its result, not from its own (logged) text.
std::wstring DnsVerdictText(int result) {
  // Any value other than 1, 0 and -1, -2 included, gives the no-information text, while Rule::Dns
  // makes -2 failed.
  switch (result) {
    case 1: return L"全部解析正确";
    case 0: return L"部分解析正确";
    case -1: return L"全部解析错误";
    default: return L"未获取到DNS相关信息";
  }
}

// Steps 1-3 of reporting one item: the pause and the start message.
void SendStart(HWND hwnd, UINT message, int index, CheckItemResult& record, LPARAM param) {
  Sleep(20);
  // Set before the start message so the window knows which row starts; SendDone reads it back for
  // the name.
  record.index = index;
  SendMessageW(hwnd, message, 1, param);
}

// Steps 4-6: the record's text and status, the pause and the done message.
void SendDone(HWND hwnd, UINT message, CheckItemResult& record, const std::wstring& result, int status,
              LPARAM param) {
  // The name followed by the text in parentheses; the registry item gives "注册表项完整性检测(完整)".
  record.text = std::wstring(g_checkItemNames[record.index]) + L"(" + result + L")";
  record.status = status;
  Sleep(400);
  // Synchronous, so the record may be overwritten for the next item once this returns.
  SendMessageW(hwnd, message, 0, param);
}

void SendEnd(HWND hwnd, int kind) {
  Sleep(50);
  // Index CHECK_ITEM_COUNT lies past every item and marks the end, with the kind in the status
  // field and an empty text. It always goes as WM_CHECK_ITEM_RESULT.
  CheckItemResult end{CHECK_ITEM_COUNT, kind, {}};
  SendMessageW(hwnd, WM_CHECK_ITEM_RESULT, 0, reinterpret_cast<LPARAM>(&end));
}

// One item of a repair thread: its repair (item 3: the repair of every key's driver state, then the
// check that gives its status), reported with the message of the thread.
void ReportRepair(HWND hwnd, UINT message, int item, CheckItemResult& record, LPARAM param) {
  SendStart(hwnd, message, item, record, param);
  std::wstring text;
  int status;
  // This item has no repair pointer: every key's state is repaired, then a new check gives the
  // status by its own Sign rule.
  if (item == CHECK_ITEM_KEY_DRIVER_STATUS) {
    RepairAllKeyDriverStatus(text);
    status = CheckItemStatus(item, CheckKeyDriverStatusItem(text));
  } else {
    // Repair results use RepairItemStatus's rules, not the check rules.
    status = RepairItemStatus(item, kItems[item].repair(text));
  }
  SendDone(hwnd, message, record, text, status, param);
}

}  // namespace

// An out-of-range item is failed.
int CheckItemStatus(int item, int result) {
  return IsItem(item) ? ApplyRule(kItems[item].rule, result) : CHECK_STATUS_FAILED;
}

int RepairItemStatus(int item, int result) {
  // The time repair's 2 is undecided; every other item's repair result passes unless it is 0.
  if (item == CHECK_ITEM_REGISTRY) return CHECK_STATUS_OK;
  if (item == CHECK_ITEM_TIME) return ApplyRule(Rule::TwoWarns, result);
  return ApplyRule(Rule::NonZero, result);
}

// The key items are not listed here: their single-item repairs go through RepairKeyItemThread.
bool HasItemRepair(int item) {
  return item == CHECK_ITEM_AUTOPLAY || item == CHECK_ITEM_TIME || item == CHECK_ITEM_REGISTRY ||
         (item >= CHECK_ITEM_ROOT_CERT && item < CHECK_ITEM_COUNT);
}

DWORD WINAPI CheckAllThread(LPVOID window) {
  HWND hwnd = static_cast<HWND>(window);
  if (!hwnd) return 0;
  CheckItemResult record;
  LPARAM param = reinterpret_cast<LPARAM>(&record);
  // Starts true so the connect item itself is checked.
  bool keyConnected = true;
  for (int item = 0; item < CHECK_ITEM_COUNT; ++item) {
    // Without a connected key, the items from the key certificate to the key driver state are
    // skipped entirely, with no messages and no log line.
    if (!keyConnected && item >= CHECK_ITEM_KEY_CERT && item <= CHECK_ITEM_KEY_DRIVER_STATUS) continue;
    SendStart(hwnd, WM_CHECK_ITEM_RESULT, item, record, param);
    std::wstring text;
    int result = kItems[item].check(text);
    if (item == CHECK_ITEM_KEY_CONNECT) keyConnected = result != 0;
    // Items 2 and 3 update the shared tool list: the window reloads its own from it.
    if (item == CHECK_ITEM_KEY_DRIVER_INSTALL || item == CHECK_ITEM_KEY_DRIVER_STATUS)
      SendMessageW(hwnd, WM_TOOLS_RELOAD, 0, 0);
    // The DNS row shows a text derived from the result, while the log gets the check's own text.
    SendDone(hwnd, WM_CHECK_ITEM_RESULT, record, item == CHECK_ITEM_DNS ? DnsVerdictText(result) : text,
             CheckItemStatus(item, result), param);
    WriteLogLine(g_checkItemNames[item], L"%s", text.c_str());
  }
  // Kind 2 marks the end of a full check.
  SendEnd(hwnd, 2);
  return 0;
}

DWORD WINAPI RepairFailedItemsThread(LPVOID param) {
  std::unique_ptr<CheckJob> job(static_cast<CheckJob*>(param));
  if (!job) return 0;
  // Set before the null check below, so a job without a window leaves it null.
  g_hRepairWnd = job->hwnd;
  HWND hwnd = job->hwnd;
  if (!hwnd) return 0;
  CheckItemResult record;
  LPARAM recordParam = reinterpret_cast<LPARAM>(&record);
  // Reads the statuses carried in the job, not a fresh check.
  auto failed = [&](int item) { return job->items[item].status == CHECK_STATUS_FAILED; };
  // Unlike the other items, the driver install is also repaired when undecided.
  if (failed(CHECK_ITEM_KEY_DRIVER_INSTALL) || job->items[CHECK_ITEM_KEY_DRIVER_INSTALL].status == CHECK_STATUS_WARNING)
    ReportRepair(hwnd, WM_CHECK_ITEM_RESULT, CHECK_ITEM_KEY_DRIVER_INSTALL, record, recordParam);
  // Repaired in this order and only when failed; an undecided time item is left alone.
  for (int item : {CHECK_ITEM_KEY_DRIVER_STATUS, CHECK_ITEM_AUTOPLAY, CHECK_ITEM_TIME, CHECK_ITEM_REGISTRY,
                   CHECK_ITEM_ROOT_CERT})
    if (failed(item)) ReportRepair(hwnd, WM_CHECK_ITEM_RESULT, item, record, recordParam);
  bool browserItemFailed = false;
  for (int item = CHECK_ITEM_SECURITY_LEVEL; item < CHECK_ITEM_COUNT; ++item) browserItemFailed |= failed(item);
  // With a failed browser item and IE running, no browser item is repaired; the items before were
  // already handled.
  if (browserItemFailed && IsIeRunning()) {
    ShowMessageBox(g_hRepairWnd, L"需先关闭IE浏览器后再修复", L"提示", MB_ICONINFORMATION);
  } else {
    for (int item = CHECK_ITEM_SECURITY_LEVEL; item < CHECK_ITEM_COUNT; ++item)
      if (failed(item)) ReportRepair(hwnd, WM_CHECK_ITEM_RESULT, item, record, recordParam);
  }
  // Also after the IE rule stopped the run: the page then recomputes its verdict and buttons.
  SendEnd(hwnd, 1);
  return 0;
}

DWORD WINAPI RepairOneItemThread(LPVOID param) {
  std::unique_ptr<RepairJob> job(static_cast<RepairJob*>(param));
  if (!job || !job->hwnd) return 0;
  g_hRepairWnd = job->hwnd;
  int item = job->item.index;
  // Items without a single-item repair end without any message.
  if (!HasItemRepair(item)) return 0;
  // lParam is the job itself, whose item record ReportRepair fills; it stays valid because each
  // send is synchronous.
  ReportRepair(job->hwnd, WM_REPAIR_ITEM_RESULT, item, job->item, reinterpret_cast<LPARAM>(job.get()));
  return 0;
}

DWORD WINAPI RepairKeyItemThread(LPVOID param) {
  std::unique_ptr<RepairJob> job(static_cast<RepairJob*>(param));
  if (!job || !job->hwnd) return 0;
  g_hRepairWnd = job->hwnd;
  int item = job->item.index;
  // Only the two key driver items are handled here.
  if (item != CHECK_ITEM_KEY_DRIVER_INSTALL && item != CHECK_ITEM_KEY_DRIVER_STATUS) return 0;
  LPARAM jobParam = reinterpret_cast<LPARAM>(job.get());
  SendStart(job->hwnd, WM_REPAIR_ITEM_RESULT, item, job->item, jobParam);
  std::wstring text;
  int status;
  if (item == CHECK_ITEM_KEY_DRIVER_INSTALL) {
    status = RepairItemStatus(item, InstallKeyDriver(text, job->keyIndex, 2));
  } else {
    RepairKeyDriverStatusItem(job->keyIndex, text);
    // Unlike ReportRepair, the new check goes through RepairItemStatus, so an undecided -1 counts
    // as passed.
    status = RepairItemStatus(item, CheckKeyDriverStatusItem(text));
  }
  SendDone(job->hwnd, WM_REPAIR_ITEM_RESULT, job->item, text, status, jobParam);
  return 0;
}
