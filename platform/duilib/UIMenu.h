// The menu add-on: CMenuUI (the item list), CMenuElementUI (an item with a "command"), CMenuWnd (the pop-up
// window) and CDuiMenu (builds a menu skin and runs it modally).
#pragma once

#include "UIBase.h"
#include "UIContainer.h"
#include "UIList.h"
#include "UIManager.h"

namespace DuiLib {

class CMenuElementUI;

class CMenuUI : public CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"MenuUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool IsMajor() const { return m_bMajor; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  // Called for the item under the mouse: by default it takes the hot background colour.
  virtual void HighlightItem(CControlUI* pItem);
  virtual void UnhighlightItem(CControlUI* pItem);

 protected:
  bool m_bMajor = false;
  DWORD m_dwItemHotBkColor = 0;
};

class CMenuElementUI : public CHorizontalLayoutUI {
 public:
  // The item takes the mouse itself: its label and icons are decoration.
  explicit CMenuElementUI(bool bStatic = false) : m_bStatic(bStatic) { m_bMouseChildEnabled = false; }
  LPCTSTR GetClass() const override { return L"MenuElementUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  CDuiString GetCommand() const { return m_sCommand; }
  bool IsStatic() const { return m_bStatic; }
  CMenuUI* GetMenu() const;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 private:
  CDuiString m_sCommand;
  bool m_bStatic;
};

class CMenuWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  CMenuWnd(const CDuiString& xml, IDialogBuilderCallback* pCallback);
  // Creates the pop-up at the screen point; false when the skin cannot be built.
  bool Init(HWND hWndOwner, POINT pt);
  // Runs until an item is chosen or the menu is dismissed; the chosen command or "null".
  CDuiString Run();
  void Choose(const CDuiString& command);
  CPaintManagerUI& GetManager() { return m_pm; }
  // The innermost open menu of this process, or null.
  static CMenuWnd* Current();

  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"DuiMenuWnd"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  CPaintManagerUI m_pm;
  CDuiString m_xml;
  IDialogBuilderCallback* m_pCallback;
  CDuiString m_result{L"null"};
  POINT m_pt{0, 0};
  HWND m_hOwner = nullptr;
  bool m_bBuilt = false;
};

class CDuiMenu : public IDialogBuilderCallback {
 public:
  explicit CDuiMenu(LPCTSTR pszXMLPath) : m_sXml(pszXMLPath) {}
  ~CDuiMenu() override = default;
  // Knows "Menu", "MenuItem", "StaticMenuItem" and "MenuContainer".
  CControlUI* CreateControl(LPCTSTR pstrClass) override;
  // Builds the menu, shows it at the screen point and returns the chosen item's "command", or "null".
  CDuiString TrackPopupMenu(HWND hWndOwner, POINT pt);

 protected:
  CDuiString m_sXml;
};

}  // namespace DuiLib
