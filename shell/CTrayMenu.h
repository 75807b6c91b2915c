// The tray icon and its skinned menu ("taskbar_menu.xml").
#pragma once

#include <windows.h>

#include "UIlib.h"
#include "UIMenu.h"

// The menu list of the tray menu: colours the item under the mouse.
class CMenuUIEx : public DuiLib::CMenuUI {
 public:
  void HighlightItem(DuiLib::CControlUI* pItem) override;
  void UnhighlightItem(DuiLib::CControlUI* pItem) override;
};

class CTrayMenu : public DuiLib::CDuiMenu {
 public:
  explicit CTrayMenu(LPCTSTR skinFile) : DuiLib::CDuiMenu(skinFile) {}
  ~CTrayMenu() override = default;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
};

constexpr UINT kTrayIconId = 130;

// Fills the record for the main window's icon and adds it to the notification area.
void AddTrayIcon(HWND window, HICON icon, NOTIFYICONDATAW& record);
// The same for any window's icon: id, callback message and tip of its own.
void AddNotifyIcon(HWND window, HICON icon, UINT id, UINT callback, const wchar_t* tip, NOTIFYICONDATAW& record);
