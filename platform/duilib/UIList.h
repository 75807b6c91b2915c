// Lists: CListUI with a header and a scrolling body of elements; CTreeViewUI and CTreeNodeUI on top.
#pragma once

#include <vector>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIRender.h"

namespace DuiLib {

class CListUI;

// Per-list drawing settings that the list keeps in m_ListInfo and hands out by pointer through
// GetListInfo; every color starts at 0.
struct TListInfoUI {
  // -1 selects the manager's default font unless a font was added under -1, since GetFontInfo
  // falls back to the default for any unknown id.
  int nFont = -1;
  // The default draws text on one line, centered vertically.
  UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT rcTextPadding{0, 0, 0, 0};
  DWORD dwTextColor = 0;
  DWORD dwBkColor = 0;
  bool bAlternateBk = false;
  DWORD dwSelectedTextColor = 0;
  DWORD dwSelectedBkColor = 0;
  DWORD dwHotTextColor = 0;
  DWORD dwHotBkColor = 0;
  DWORD dwDisabledTextColor = 0;
  DWORD dwLineColor = 0;
  bool bShowHtml = false;
};

// Header cell; Activate always returns false, so the button's activation is refused for header
// cells.
class CListHeaderItemUI : public CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"ListHeaderItemUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Activate() override { return false; }
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ListHeaderUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

// The part of a list row that the list drives: index, owner, selection, hot state.
class CListContainerElementUI : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ListContainerElementUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  int GetIndex() const { return m_iIndex; }
  void SetIndex(int iIndex) { m_iIndex = iIndex; }
  CListUI* GetOwner() const { return m_pOwner; }
  void SetOwner(CListUI* pOwner) { m_pOwner = pOwner; }
  bool IsSelected() const { return m_bSelected; }
  virtual bool Select(bool bSelect = true);
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void PaintBkColor(cairo_t* cr) override;
  void PaintBorder(cairo_t* cr) override;

 protected:
  // Stays -1 until SetIndex is called.
  int m_iIndex = -1;
  // Null until SetOwner; GetOwner reports it.
  CListUI* m_pOwner = nullptr;
  bool m_bSelected = false;
  bool m_bHot = false;
};

// A row that is a single text.
class CListLabelElementUI : public CListContainerElementUI {
 public:
  LPCTSTR GetClass() const override { return L"ListLabelElementUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintText(cairo_t* cr) override;
};

// Item calls from the container interface are overridden here, and per-row drawing settings live
// in m_ListInfo rather than on each row.
class CListUI : public CVerticalLayoutUI {
 public:
  CListUI();
  LPCTSTR GetClass() const override { return L"ListUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CListHeaderUI* GetHeader() const { return m_pHeader; }
  CVerticalLayoutUI* GetList() const { return m_pList; }
  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  int GetCurSel() const { return m_iCurSel; }
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false);
  // Points at the list's own member, so it stays valid as long as the list and shows every later
  // setter call.
  TListInfoUI* GetListInfo() { return &m_ListInfo; }
  // The item setters only store values; SetItemLineColor alone also invalidates the list.
  void SetItemFont(int index) { m_ListInfo.nFont = index; }
  void SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c; }
  void SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c; }
  void SetItemSelectedBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; }
  void SetItemHotBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; }
  void SetItemLineColor(DWORD c) { m_ListInfo.dwLineColor = c; Invalidate(); }
  // Forwards to the body layout m_pList, which must already exist.
  void EnableScrollBar(bool bEnableVertical = true) { m_pList->EnableScrollBar(bEnableVertical); }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  void Renumber(int from);
  // The header shows when it has items and the skin does not hide it.
  void UpdateHeader();
  // Starts false, so the header shows by default once it has items.
  bool m_bHeaderHidden = false;
  bool AddElement(CControlUI* pControl, int iIndex);

  CListHeaderUI* m_pHeader;
  CVerticalLayoutUI* m_pList;
  // -1 means no item is selected, and that is the starting value.
  int m_iCurSel = -1;
  TListInfoUI m_ListInfo;
};

class CTreeViewUI;

// A tree node: a row holding the expand button (folder), and the item text (an option).
class CTreeNodeUI : public CListContainerElementUI {
 public:
  CTreeNodeUI();
  ~CTreeNodeUI() override;
  LPCTSTR GetClass() const override { return L"TreeNodeUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  // A node added to a node becomes its child; other controls join the row.
  bool Add(CControlUI* pControl) override;
  bool AddChildNode(CTreeNodeUI* pNode);
  bool RemoveChildNode(CTreeNodeUI* pNode);
  // The count comes from the size of m_children, cast to int.
  int GetCountChild() const { return static_cast<int>(m_children.size()); }
  CTreeNodeUI* GetChildNode(int iIndex) const;
  CTreeNodeUI* GetParentNode() const { return m_pParentNode; }
  CTreeViewUI* GetTreeView() const { return m_pTreeView; }
  void SetTreeView(CTreeViewUI* pTree) { m_pTreeView = pTree; }
  int GetTreeLevel() const;

  // Text calls forward to m_pItemButton, which these inline accessors dereference without a null
  // check, so it must exist for the node's whole life.
  void SetItemText(LPCTSTR pstrValue) { m_pItemButton->SetText(pstrValue); }
  CDuiString GetItemText() const { return m_pItemButton->GetText(); }
  // Overridden so that generic text queries on the row return the item button's text.
  CDuiString GetText() const override { return GetItemText(); }
  void SetItemTextColor(DWORD c) { m_pItemButton->SetTextColor(c); }
  void SetItemHotTextColor(DWORD c) { m_pItemButton->SetHotTextColor(c); }
  void SetSelItemTextColor(DWORD c) { m_pItemButton->SetSelectedTextColor(c); }
  void SetSelItemHotTextColor(DWORD c) { m_pItemButton->SetHotTextColor(c); }
  COptionUI* GetItemButton() const { return m_pItemButton; }
  CCheckBoxUI* GetFolderButton() const { return m_pFolderButton; }
  // Expansion is the folder checkbox's selected state, so toggling that button changes it
  // directly.
  bool IsExpanded() const { return m_pFolderButton->IsSelected(); }
  void SetExpanded(bool bExpand);
  // Visible when every ancestor is expanded.
  bool IsShownInTree() const;

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 private:
  // Lets the tree view read and write the parent, tree and child links directly.
  friend class CTreeViewUI;
  // Null for a top-level node.
  CTreeNodeUI* m_pParentNode = nullptr;
  CTreeViewUI* m_pTreeView = nullptr;
  // Direct children only; deeper nodes hang off their own parent's list.
  std::vector<CTreeNodeUI*> m_children;
  CCheckBoxUI* m_pFolderButton;
  COptionUI* m_pItemButton;
};

// Derives from CListUI, so tree nodes are rows of the list body and use the list's selection and
// row settings.
class CTreeViewUI : public CListUI {
 public:
  LPCTSTR GetClass() const override { return L"TreeViewUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  // Adds a node with its subtree; children of a node follow it in the rows.
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  // Inserts a child node into the rows after its parent's last descendant.
  void InsertChild(CTreeNodeUI* pNode);
  void UpdateVisibility();

 private:
  int LastRowOf(CTreeNodeUI* pNode) const;
  // The row index is passed by reference, so the caller sees any change this call makes to it.
  void AddSubtree(CTreeNodeUI* pNode, int& iIndex);
};

}  // namespace DuiLib
