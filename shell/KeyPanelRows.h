// The rows of the USB-key panels under rows 0-3 of the check page: built at run time, one kind per panel,
// and the texts they show for a key, its certificates and its model.
#pragma once

#include <string>
#include <vector>

#include "CSmartCardObj.h"
#include "UIlib.h"

// The four panels, in the order of their rows 0-3.
enum KeyPanel { KEY_PANEL_DEVICE, KEY_PANEL_CERT, KEY_PANEL_DRIVER, KEY_PANEL_DRIVER_STATUS, KEY_PANEL_COUNT };

enum KeyPanelRowKind {
  KEY_ROW_DEVICE = 0,         // icon, text
  KEY_ROW_CERT_HEADER = 1,    // expander, text
  KEY_ROW_CERT = 2,           // icon, name, expiry, state, button
  KEY_ROW_DRIVER = 3,         // icon, text, repair button
  KEY_ROW_DRIVER_STATUS = 4,  // as a driver row, with a narrower text
};

// Children of a row by position.
enum KeyPanelRowChild {
  KEY_ROW_ICON = 0,  // the expander of a header row
  KEY_ROW_TEXT = 1,  // the name label of a certificate row
  KEY_ROW_BUTTON = 2,  // driver rows
  KEY_ROW_CERT_EXPIRY = 2,
  KEY_ROW_CERT_STATE = 3,
  KEY_ROW_CERT_BUTTON = 4,
};

constexpr int kKeyPanelRowHeight = 25;
// The name of every header row's expander: its "selectchanged" folds the key's certificate list.
inline constexpr wchar_t kKeyCertExpander[] = L"ukey_cert_list";

// A new row of the kind, null for another kind; a row whose children are not all created comes back
// without them.
DuiLib::CHorizontalLayoutUI* CreateKeyPanelRow(int kind);
// Whether a row has all the children of its kind.
bool IsWholeKeyPanelRow(DuiLib::CContainerUI* row, int kind);

// The first tool of g_serverTools (in list order) whose "USB\VID_%s&PID_%s" equals the hardware id,
// ignoring case; false for none or an empty list.
bool FindToolByHardwareId(const std::wstring& hardwareId, std::wstring& type, std::wstring& filename,
                          std::wstring& firm);

// The device row's text of a key: "型号：" and the model of its tool, else the model its CSP names.
std::wstring KeyDeviceText(const CSmartCardObj& key);
// The header text of a key's certificates: "firm(型号: type)" of its tool, else by its hardware id.
std::wstring KeyCertHeaderText(const CSmartCardObj& key);

// Adds a key's header row and its certificate list (one row per certificate, or one "no certificate" row
// for an empty list) to the layout. Returns the height added: 25 plus the list's height, 0 when the rows
// could not be made.
int AddKeyCertRows(DuiLib::CContainerUI* layout, const CSmartCardObj& key);

// One row of a driver panel: its text, whether its repair button shows, and its tool's index in
// g_serverTools (the button's tag, read by the key repair).
struct KeyDriverRow {
  std::wstring text;
  bool button;
  int tool;
};
// Adds a driver row (kind 3 or 4) per entry to the layout; the number of rows added.
int AddKeyDriverRows(DuiLib::CContainerUI* layout, int kind, const std::vector<KeyDriverRow>& rows);
