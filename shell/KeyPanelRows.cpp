/*
 * Builds the rows of the USB-key panels in code. Each row kind has a fixed list of children, and
 * its positions are named by the KEY_ROW_* indexes. A row counts only when it has exactly that
 * many children, and IsWholeKeyPanelRow checks this before any child is used by position.
 * Certificate rows take their texts from a key's certificate records and driver rows from
 * KeyDriverRow entries. A key's model text comes from the server tool list, read under
 * g_serverToolsLock, and falls back on known CSP names or hardware ids.
 */
#include "KeyPanelRows.h"

#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "ToolList.h"
#include "UIRender.h"

using namespace DuiLib;

namespace {

using Attributes = std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>;

const Attributes kTextLabel = {
    {L"height", L"20"}, {L"textcolor", L"#ff595959"}, {L"font", L"2"}, {L"endellipsis", L"true"}};

// Allocates without throwing, so a failure gives null, which CreateKeyPanelRow checks. The common
// attributes are applied first, so an own attribute of the same name wins.
template <class T>
T* NewControl(Attributes common, Attributes own) {
  T* control = new (std::nothrow) T();
  if (!control) return nullptr;
  for (const auto& [name, value] : common) control->SetAttribute(name, value);
  for (const auto& [name, value] : own) control->SetAttribute(name, value);
  return control;
}

CLabelUI* Icon(const wchar_t* image, const wchar_t* width, const wchar_t* height) {
  return NewControl<CLabelUI>({}, {{L"padding", L"0,2,0,0"}, {L"bkimage", image}, {L"width", width}, {L"height", height}});
}

CButtonUI* RepairButton(const wchar_t* name) {
  return NewControl<CButtonUI>(
      {}, {{L"name", name},
           {L"float", L"true"},
           {L"pos", L"600,2,0,0"},
           {L"width", L"60"},
           {L"height", L"24"},
           {L"padding", L"10,0,20,0"},
           {L"text", L"修复"},
           {L"textcolor", L"#ff000000"},
           {L"normalimage", L"file='button_small.png' source='0,0,52,20'"},
           {L"hotimage", L"file='button_small.png' source='52,0,104,20'"},
           {L"pushedimage", L"file='button_small.png' source='104,0,156,20'"},
           {L"disabledimage", L"file='button_small.png' source='156,0,208,20'"}});
}

// The order of each list fixes the child positions that the KEY_ROW_* indexes name. Any entry may
// be null when its allocation fails.
std::vector<CControlUI*> Children(int kind) {
  switch (kind) {
    case KEY_ROW_DEVICE:
      return {Icon(L"ukey_icon.png", L"12", L"15"),
              NewControl<CLabelUI>(kTextLabel, {{L"padding", L"3,0,20,0"}, {L"width", L"300"}})};
    case KEY_ROW_CERT_HEADER:
      return {NewControl<COptionUI>({}, {{L"padding", L"0,4,0,0"},
                                         {L"width", L"12"},
                                         {L"height", L"12"},
                                         {L"bkimage", L"down_arrow1.png"},
                                         {L"selectedimage", L"up_arrow1.png"}}),
              NewControl<CLabelUI>(kTextLabel, {{L"padding", L"3,0,20,0"}, {L"width", L"300"}})};
    case KEY_ROW_CERT:
      return {Icon(L"cert_icon.png", L"15", L"13"),
              NewControl<CLabelUI>(kTextLabel, {{L"padding", L"3,0,10,0"}, {L"width", L"120"}}),
              NewControl<CLabelUI>(kTextLabel, {{L"padding", L"10,0,10,0"}, {L"width", L"200"}}),
              NewControl<CLabelUI>(kTextLabel, {{L"padding", L"3,0,0,0"}, {L"width", L"150"}, {L"showhtml", L"true"}}),
              NewControl<CButtonUI>({}, {{L"padding", L"0,0,20,0"},
                                         {L"width", L"150"},
                                         {L"height", L"20"},
                                         {L"align", L"left"},
                                         {L"showhtml", L"true"}})};
    case KEY_ROW_DRIVER:
    case KEY_ROW_DRIVER_STATUS: {
      bool driver = kind == KEY_ROW_DRIVER;
      return {Icon(L"driver_icon.png", L"15", L"15"),
              NewControl<CLabelUI>(kTextLabel, {{L"padding", L"3,0,20,0"},
                                                {L"width", driver ? L"600" : L"400"},
                                                {L"showhtml", L"true"}}),
              RepairButton(driver ? L"repair_driver_btn" : L"repair_driver_status_btn")};
    }
    default:
      return {};
  }
}

// Must match the sizes of the lists Children builds (2, 5 or 3). Otherwise IsWholeKeyPanelRow
// would reject good rows or pass short ones.
size_t ChildCount(int kind) {
  switch (kind) {
    case KEY_ROW_DEVICE:
    case KEY_ROW_CERT_HEADER: return 2;
    case KEY_ROW_CERT: return 5;
    case KEY_ROW_DRIVER:
    case KEY_ROW_DRIVER_STATUS: return 3;
    default: return 0;
  }
}

template <class T>
T* ChildAt(CContainerUI* row, int index) {
  return dynamic_cast<T*>(row->GetItemAt(index));
}

// The state label's text and width of a certificate.
std::pair<std::wstring, int> CertStateLook(const CertRecord& record) {
  switch (record.status) {
    case CERT_STATUS_OK: return {L"您的证书状态正常", 150};
    case CERT_STATUS_EXPIRING: {
      CDuiString text;
      text.Format(L"{c #ea9066}您的证书有效期还有%d天过期，请登录系统并更新证书{c}", record.daysLeft);
      return {text.GetData(), 298};
    }
    case CERT_STATUS_EXPIRED: return {L"{c #ff0000}您的证书已过期，请重新申请{c}", 170};
    case CERT_STATUS_UNTRUSTED: return {L"{c #ff0000}未读取到有效的证书，请确认使用了正确的ukey", 280};
    default: return {L"", 150};
  }
}

// A label text without its markup: what the user reads.
std::wstring PlainText(const std::wstring& text) {
  std::wstring plain;
  for (const TMarkupRun& run : ParseMarkup(text.c_str(), nullptr)) plain += run.text;
  return plain;
}

// Adds a row to the list, or drops it when it is not whole.
bool AddRow(CContainerUI* list, CHorizontalLayoutUI* row, int kind) {
  if (!row) return false;
  if (!IsWholeKeyPanelRow(row, kind) || !list->Add(row)) {
    delete row;
    return false;
  }
  return true;
}

CHorizontalLayoutUI* CertRow(const CertRecord& record) {
  CHorizontalLayoutUI* row = CreateKeyPanelRow(KEY_ROW_CERT);
  // An incomplete row is returned untouched, and AddRow then deletes it.
  if (!row || !IsWholeKeyPanelRow(row, KEY_ROW_CERT)) return row;
  CLabelUI* name = ChildAt<CLabelUI>(row, KEY_ROW_TEXT);
  name->SetText(record.commonName);
  name->SetToolTip(record.commonName);
  ChildAt<CLabelUI>(row, KEY_ROW_CERT_EXPIRY)->SetText((std::wstring(L"有效期至: ") + record.notAfterText).c_str());
  auto [text, width] = CertStateLook(record);
  CLabelUI* state = ChildAt<CLabelUI>(row, KEY_ROW_CERT_STATE);
  state->SetText(text.c_str());
  state->SetFixedWidth(width);
  state->SetToolTip(PlainText(text).c_str());  // the fixed width may cut the text
  CControlUI* button = ChildAt<CControlUI>(row, KEY_ROW_CERT_BUTTON);
  button->SetVisible(false);
  // The button stays hidden in any case and is also disabled for a certificate in good state.
  if (record.status == CERT_STATUS_OK) button->SetEnabled(false);
  return row;
}

// A placeholder certificate row: only the name label shows, with the "no certificate" text at a
// width of 215.
CHorizontalLayoutUI* NoCertRow() {
  CHorizontalLayoutUI* row = CreateKeyPanelRow(KEY_ROW_CERT);
  if (!row || !IsWholeKeyPanelRow(row, KEY_ROW_CERT)) return row;
  for (int hidden : {KEY_ROW_ICON, KEY_ROW_CERT_EXPIRY, KEY_ROW_CERT_STATE, KEY_ROW_CERT_BUTTON})
    row->GetItemAt(hidden)->SetVisible(false);
  CLabelUI* name = ChildAt<CLabelUI>(row, KEY_ROW_TEXT);
  name->SetText(L"未读取到证书,请联系管理员重新申请");
  name->SetFixedWidth(215);
  return row;
}

}  // namespace

// Certificate rows sit 112 pixels in, every other kind 92. Children are added all or none: if one
// child is null, every child is deleted and the empty row is returned, which IsWholeKeyPanelRow
// then rejects.
CHorizontalLayoutUI* CreateKeyPanelRow(int kind) {
  if (kind < KEY_ROW_DEVICE || kind > KEY_ROW_DRIVER_STATUS) return nullptr;
  auto* row = new (std::nothrow) CHorizontalLayoutUI();
  if (!row) return nullptr;
  row->SetFixedHeight(kKeyPanelRowHeight);
  row->SetPadding(RECT{kind == KEY_ROW_CERT ? 112 : 92, 0, 0, 0});
  std::vector<CControlUI*> children = Children(kind);
  bool whole = true;
  for (CControlUI* child : children) whole = whole && child != nullptr;
  for (CControlUI* child : children) {
    if (whole)
      row->Add(child);
    else
      delete child;
  }
  return row;
}

bool IsWholeKeyPanelRow(CContainerUI* row, int kind) {
  return row && ChildCount(kind) > 0 && static_cast<size_t>(row->GetCount()) == ChildCount(kind);
}

// Hardware ids are compared without regard to case. The first matching tool wins, and its three
// texts are copied out while the lock is held.
bool FindToolByHardwareId(const std::wstring& hardwareId, std::wstring& type, std::wstring& filename,
                          std::wstring& firm) {
  bool found = false;
  EnterCriticalSection(&g_serverToolsLock);
  for (const ToolInfo& tool : g_serverTools) {
    if (_wcsicmp(HardwareIdOf(tool).c_str(), hardwareId.c_str()) != 0) continue;
    type = tool.type;
    filename = tool.filename;
    firm = tool.firm;
    found = true;
    break;
  }
  LeaveCriticalSection(&g_serverToolsLock);
  return found;
}

std::wstring KeyDeviceText(const CSmartCardObj& key) {
  std::wstring type, filename, firm;
  // The server's type is used only when both its type and its firm are non-empty. Otherwise the
  // CSP name decides.
  if (FindToolByHardwareId(key.hardwareId, type, filename, firm) && !type.empty() && !firm.empty())
    return L"型号：" + type;
  if (key.cspName == kCspEpass3003) return L"型号：epass3003Auto";
  if (key.cspName == kCspEpass3000Gm) return L"型号：epass3000GM";
  return L"型号：未知型号";
}

std::wstring KeyCertHeaderText(const CSmartCardObj& key) {
  std::wstring type, filename, firm;
  if (FindToolByHardwareId(key.hardwareId, type, filename, firm) && !type.empty() && !firm.empty())
    return firm + L"(型号: " + type + L")";
  if (key.hardwareId == L"USB\\VID_096E&PID_0703") return L"飞天诚信(型号：epass3003Auto)";
  if (key.hardwareId == L"USB\\VID_096E&PID_0811") return L"飞天诚信(型号：epass3000GM)";
  return L"未知型号";
}

// Adds a collapsible block for one key: a header row with an expander, followed by a list of
// certificate rows. It returns the height added, that is one row plus one row per certificate row,
// or 0 on failure. Nothing partial is left behind.
int AddKeyCertRows(CContainerUI* layout, const CSmartCardObj& key) {
  auto* list = new (std::nothrow) CVerticalLayoutUI();
  if (!layout || !list) {
    delete list;
    return 0;
  }
  for (const auto& [name, certs] : key.certContainers.containers) {
    // At most one placeholder, at the top: only when a container has no records and the list is
    // still empty.
    if (certs.records.empty() && list->GetCount() == 0) AddRow(list, NoCertRow(), KEY_ROW_CERT);
    for (const CertRecord& record : certs.records) AddRow(list, CertRow(record), KEY_ROW_CERT);
  }
  list->SetFixedHeight(kKeyPanelRowHeight * list->GetCount());

  CHorizontalLayoutUI* header = CreateKeyPanelRow(KEY_ROW_CERT_HEADER);
  if (!IsWholeKeyPanelRow(header, KEY_ROW_CERT_HEADER)) {
    delete header;
    delete list;
    return 0;
  }
  // Selected before the row is attached, so no "selectchanged" counts the list's height a second time.
  auto* expander = ChildAt<COptionUI>(header, KEY_ROW_ICON);
  expander->SetName(kKeyCertExpander);
  expander->SetTag(reinterpret_cast<UINT_PTR>(list));
  expander->Selected(true);
  ChildAt<CLabelUI>(header, KEY_ROW_TEXT)->SetText(KeyCertHeaderText(key).c_str());
  // If the header cannot be added, both parts are deleted. If the list cannot be added, the header
  // is taken out again so that no expander points at a list that is not in the layout.
  if (!layout->Add(header)) {
    delete header;
    delete list;
    return 0;
  }
  if (!layout->Add(list)) {
    layout->Remove(header);
    delete list;
    return 0;
  }
  return kKeyPanelRowHeight + list->GetFixedHeight();
}

// Rows whose layout is incomplete are skipped. The button's tag holds the entry's tool, which
// StartKeyDriverRepair reads back. The count returned covers only the rows actually added.
int AddKeyDriverRows(CContainerUI* layout, int kind, const std::vector<KeyDriverRow>& rows) {
  int added = 0;
  for (const KeyDriverRow& entry : rows) {
    CHorizontalLayoutUI* row = CreateKeyPanelRow(kind);
    if (!IsWholeKeyPanelRow(row, kind)) {
      delete row;
      continue;
    }
    row->GetItemAt(KEY_ROW_TEXT)->SetText(entry.text.c_str());
    CControlUI* button = row->GetItemAt(KEY_ROW_BUTTON);
    button->SetVisible(entry.button);
    button->SetTag(static_cast<UINT_PTR>(entry.tool));
    if (AddRow(layout, row, kind)) ++added;
  }
  return added;
}
