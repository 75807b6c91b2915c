/*
 * Skins the tray menu and adds icons to the notification area. CTrayMenu makes a CMenuUIEx for the
 * skin class "TrayMenu", and its highlight hooks recolour the item under the mouse and swap its
 * image pairs. AddTrayIcon fills the main window's record with the fixed id, callback message and
 * tip, then hands it to Shell_NotifyIconW through AddNotifyIcon.
 */
#include "CTrayMenu.h"

#include <cwchar>

#include "SharedTypes.h"

using namespace DuiLib;

namespace {

// Shows `shown` and hides `hidden` when the item has both children.
void SwapPair(CControlUI* item, LPCTSTR shown, LPCTSTR hidden) {
  CPaintManagerUI* pm = item->GetManager();
  CControlUI* a = pm ? pm->FindSubControlByName(item, shown) : nullptr;
  CControlUI* b = pm ? pm->FindSubControlByName(item, hidden) : nullptr;
  if (!a || !b) return;
  a->SetVisible(true);
  b->SetVisible(false);
}

// Repaints the background only when it really changes. A missing "menu_label" child leaves the
// text colour alone. hover chooses which image of each pair shows: the plain or the "_hover" one.
void ColourItem(CControlUI* item, DWORD background, DWORD labelColour, bool hover) {
  if (!item) return;
  CPaintManagerUI* pm = item->GetManager();
  auto* label = pm ? static_cast<CLabelUI*>(pm->FindSubControlByName(item, L"menu_label")) : nullptr;
  if (item->GetBkColor() != background) {
    item->SetBkColor(background);
    item->Invalidate();
  }
  if (label) {
    label->SetTextColor(labelColour);
    label->Invalidate();
  }
  SwapPair(item, hover ? L"ico_hover" : L"ico", hover ? L"ico" : L"ico_hover");
  SwapPair(item, hover ? L"extend_hover" : L"extend", hover ? L"extend" : L"extend_hover");
}

}  // namespace

void CMenuUIEx::HighlightItem(CControlUI* pItem) { ColourItem(pItem, 0xFFB8B8B8, 0xFFFFFFFF, true); }

void CMenuUIEx::UnhighlightItem(CControlUI* pItem) { ColourItem(pItem, 0x00FFFFFF, 0xFF000000, false); }

CControlUI* CTrayMenu::CreateControl(LPCTSTR pstrClass) {
  // Every other class falls through to the base menu, so only this one class gets the recolouring
  // list.
  if (std::wcscmp(pstrClass, L"TrayMenu") == 0) return new CMenuUIEx;
  return CDuiMenu::CreateControl(pstrClass);
}

void AddTrayIcon(HWND window, HICON icon, NOTIFYICONDATAW& record) {
  AddNotifyIcon(window, icon, kTrayIconId, WM_TRAY_NOTIFY, L"OrvandelTavrin", record);
}

void AddNotifyIcon(HWND window, HICON icon, UINT id, UINT callback, const wchar_t* tip, NOTIFYICONDATAW& record) {
  record.hWnd = window;
  record.uID = id;
  record.uCallbackMessage = callback;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.hIcon = icon;
  // Copies at most one character fewer than the tip buffer holds. With a zero-initialised record,
  // such as m_trayIcon{}, a long tip is cut short and is still terminated.
  wcsncpy(record.szTip, tip, ARRAYSIZE(record.szTip) - 1);
  Shell_NotifyIconW(NIM_ADD, &record);
}
