/*
 * CListUI is a vertical layout with two fixed children: the header at slot 0 and an inner vertical
 * layout, m_pList, that holds the rows. Item calls are forwarded to m_pList, and each row that is
 * a CListContainerElementUI gets an owner pointer and its row index, which Renumber keeps current
 * as rows move. Selection is stored twice, as m_iCurSel in the list and as a flag in each row, and
 * SelectItem and Select keep the two in step. Rows read their shared colours, font and alignment
 * from the list's TListInfoUI while painting. CTreeViewUI lays a tree of CTreeNodeUI out flat as
 * rows in depth-first order and hides the rows under collapsed nodes.
 */
#include "UIList.h"

#include <algorithm>
#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {

LPVOID CListHeaderItemUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"ListHeaderItem") == 0) return this;
  return CButtonUI::GetInterface(pstrName);
}

LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"ListHeader") == 0) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"ListItem") == 0 || std::wcscmp(pstrName, L"ListContainerElement") == 0) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// The early return also ends the mutual call: Select(true) calls the owner's SelectItem, which
// calls Select(true) back on this row and returns at once because the flag is already set.
// Deselecting does not tell the owner.
bool CListContainerElementUI::Select(bool bSelect) {
  if (m_bSelected == bSelect) return true;
  m_bSelected = bSelect;
  if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex);
  Invalidate();
  return true;
}

bool CListContainerElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate");
  return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    // A press selects through the owner, a release sends itemclick, and a double-click activates;
    // these mouse events never reach the layout's handler.
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled() && m_pOwner) m_pOwner->SelectItem(m_iIndex);
      return;
    case UIEVENT_BUTTONUP:
      if (IsEnabled() && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
      return;
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) Activate();
      return;
    case UIEVENT_MOUSEENTER:
      m_bHot = true;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_bHot = false;
      Invalidate();
      return;
    default:
      CHorizontalLayoutUI::DoEvent(event);
  }
}

// The background is the selected colour, else the hot colour, else the row's own colour, else the
// list's item colour. With alternating on, only even rows get the item colour; row 3 keeps its own
// colour, or none.
void CListContainerElementUI::PaintBkColor(cairo_t* cr) {
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  DWORD color = m_dwBackColor;
  if (info) {
    if (m_bSelected && info->dwSelectedBkColor) color = info->dwSelectedBkColor;
    else if (m_bHot && info->dwHotBkColor) color = info->dwHotBkColor;
    else if (!color && info->dwBkColor && (!info->bAlternateBk || m_iIndex % 2 == 0)) color = info->dwBkColor;
  }
  CRenderEngine::DrawColor(cr, m_rcItem, color);
}

void CListContainerElementUI::PaintBorder(cairo_t* cr) {
  CHorizontalLayoutUI::PaintBorder(cr);
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  // After the normal border, draws a one-pixel separator along the bottom edge when the list has a
  // line colour.
  if (info && info->dwLineColor)
    CRenderEngine::DrawColor(cr, RECT{m_rcItem.left, m_rcItem.bottom - 1, m_rcItem.right, m_rcItem.bottom},
                             info->dwLineColor);
}

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"ListLabelElement") == 0) return this;
  return CListContainerElementUI::GetInterface(pstrName);
}

SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = CListContainerElementUI::EstimateSize(szAvailable);
  // A row with no height gets the height of "Ag" in the list's item font plus 8, so a 16-pixel
  // font gives 24.
  if (sz.cy == 0) sz.cy = CRenderEngine::GetTextSize(nullptr, m_pManager, L"Ag", m_pOwner ? m_pOwner->GetListInfo()->nFont : -1, DT_SINGLELINE).cy + 8;
  return sz;
}

void CListLabelElementUI::PaintText(cairo_t* cr) {
  // An unowned row paints with a default-constructed info.
  TListInfoUI info = m_pOwner ? *m_pOwner->GetListInfo() : TListInfoUI();
  RECT rc = m_rcItem;
  rc.left += info.rcTextPadding.left;
  rc.top += info.rcTextPadding.top;
  rc.right -= info.rcTextPadding.right;
  rc.bottom -= info.rcTextPadding.bottom;
  // The disabled colour is used when disabled; otherwise the selected, then hot, then normal
  // colour, where any that is 0 is skipped.
  DWORD color = !IsEnabled() ? info.dwDisabledTextColor
                : m_bSelected && info.dwSelectedTextColor ? info.dwSelectedTextColor
                : m_bHot && info.dwHotTextColor ? info.dwHotTextColor : info.dwTextColor;
  // A zero result, including a zero disabled colour, falls back to the manager's default font
  // colour or black.
  if (!color) color = m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
  // Markup rows pass null link outputs, so their links are drawn but not tracked.
  if (info.bShowHtml)
    CRenderEngine::DrawHtmlText(cr, m_pManager, rc, m_sText, color, nullptr, nullptr, nullptr, info.uTextStyle,
                                info.nFont);
  else
    CRenderEngine::DrawText(cr, m_pManager, rc, m_sText, color, info.nFont, info.uTextStyle);
}

// Both children are added through CContainerUI because CListUI::AddAt would route them into
// m_pList. The header stays hidden until UpdateHeader finds items in it.
CListUI::CListUI() : m_pHeader(new CListHeaderUI), m_pList(new CVerticalLayoutUI) {
  CContainerUI::AddAt(m_pHeader, 0);
  CContainerUI::AddAt(m_pList, 1);
  m_pHeader->SetVisible(false);
}

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"List") == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

CControlUI* CListUI::GetItemAt(int iIndex) const { return m_pList->GetItemAt(iIndex); }
int CListUI::GetItemIndex(CControlUI* pControl) const { return m_pList->GetItemIndex(pControl); }
int CListUI::GetCount() const { return m_pList->GetCount(); }

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  if (!m_pList->SetItemIndex(pControl, iIndex)) return false;
  // Moving one row can shift any index, so every row is renumbered from 0.
  Renumber(0);
  return true;
}

void CListUI::Renumber(int from) {
  for (int i = from; i < m_pList->GetCount(); ++i) {
    // Only CListContainerElementUI rows carry an index.
    if (auto* e = dynamic_cast<CListContainerElementUI*>(m_pList->GetItemAt(i))) e->SetIndex(i);
  }
}

bool CListUI::AddElement(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  // A new CListHeaderUI replaces the header at slot 0, a CListHeaderItemUI goes into the current
  // header, and anything else becomes a row.
  if (auto* header = dynamic_cast<CListHeaderUI*>(pControl)) {
    if (header == m_pHeader) return false;
    CContainerUI::RemoveAt(0);
    m_pHeader = header;
    CContainerUI::AddAt(m_pHeader, 0);
    UpdateHeader();
    return true;
  }
  if (dynamic_cast<CListHeaderItemUI*>(pControl)) {
    bool added = m_pHeader->Add(pControl);
    UpdateHeader();
    return added;
  }
  // After an insert, rows from iIndex on are renumbered, and the selection shifts when the new row
  // lands at or before it: selected 2, insert at 1, selection becomes 3.
  if (!m_pList->AddAt(pControl, iIndex)) return false;
  if (auto* e = dynamic_cast<CListContainerElementUI*>(pControl)) e->SetOwner(this);
  Renumber(iIndex);
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CListUI::Add(CControlUI* pControl) { return AddElement(pControl, m_pList->GetCount()); }
bool CListUI::AddAt(CControlUI* pControl, int iIndex) { return AddElement(pControl, iIndex); }

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int i = m_pList->GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (!m_pList->RemoveAt(iIndex, bDoNotDestroy)) return false;
  Renumber(iIndex);
  // Removing the selected row clears the selection without a notification; removing a row before
  // it moves it down one.
  if (m_iCurSel == iIndex) m_iCurSel = -1;
  else if (m_iCurSel > iIndex) --m_iCurSel;
  return true;
}

// Only resets the selection index; the rows themselves are gone, so none needs deselecting.
void CListUI::RemoveAll() {
  m_iCurSel = -1;
  m_pList->RemoveAll();
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
  // A negative index clears the selection. A non-negative index that is not an element row fails
  // and leaves everything unchanged.
  if (iIndex == m_iCurSel) return true;
  auto* next = dynamic_cast<CListContainerElementUI*>(m_pList->GetItemAt(iIndex));
  if (iIndex >= 0 && !next) return false;
  auto* old = dynamic_cast<CListContainerElementUI*>(m_pList->GetItemAt(m_iCurSel));
  // m_iCurSel is set before Select is called, so the row's call back into SelectItem sees the same
  // index and returns at once.
  m_iCurSel = iIndex;
  if (old) old->Select(false);
  if (next) {
    next->Select(true);
    if (bTakeFocus) next->SetFocus();
  }
  // A notification is sent only when a row becomes selected, and it carries the new index.
  if (m_pManager && next) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel);
  return true;
}

// The header is shown only when the header attribute did not hide it and it holds at least one
// item.
void CListUI::UpdateHeader() { m_pHeader->SetVisible(!m_bHeaderHidden && m_pHeader->GetCount() > 0); }

void CListUI::SetPos(RECT rc, bool bNeedInvalidate) {
  m_pHeader->SetInternVisible(IsVisible());
  CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  DWORD c = 0;
  if (n == L"header") {
    // Only the exact value "hidden" hides the header.
    m_bHeaderHidden = std::wcscmp(pstrValue, L"hidden") == 0;
    UpdateHeader();
  }
  else if (n == L"headerbkimage") m_pHeader->SetBkImage(pstrValue);
  else if (n == L"vscrollbar") m_pList->EnableScrollBar(ParseBool(pstrValue));
  else if (n == L"itemfont") m_ListInfo.nFont = ParseInt(pstrValue);
  else if (n == L"itemalign") {
    std::wstring v(pstrValue);
    // Clears the horizontal flags, then sets centre or right; any other value leaves no horizontal
    // flag set.
    m_ListInfo.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (v.find(L"center") != std::wstring::npos) m_ListInfo.uTextStyle |= DT_CENTER;
    else if (v.find(L"right") != std::wstring::npos) m_ListInfo.uTextStyle |= DT_RIGHT;
  } else if (n == L"itemendellipsis") {
    // This attribute can only turn the flag on.
    if (ParseBool(pstrValue)) m_ListInfo.uTextStyle |= DT_END_ELLIPSIS;
  } else if (n == L"itemtextpadding") m_ListInfo.rcTextPadding = ParseRect(pstrValue);
  else if (n == L"itemtextcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwTextColor = c; }
  else if (n == L"itembkcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwBkColor = c; }
  else if (n == L"itemaltbk") m_ListInfo.bAlternateBk = ParseBool(pstrValue);
  else if (n == L"itemselectedtextcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwSelectedTextColor = c; }
  else if (n == L"itemselectedbkcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwSelectedBkColor = c; }
  else if (n == L"itemhottextcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwHotTextColor = c; }
  else if (n == L"itemhotbkcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwHotBkColor = c; }
  else if (n == L"itemdisabledtextcolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwDisabledTextColor = c; }
  else if (n == L"itemlinecolor") { if (ParseColor(pstrValue, c)) m_ListInfo.dwLineColor = c; }
  else if (n == L"itemshowhtml") m_ListInfo.bShowHtml = ParseBool(pstrValue);
  else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

CTreeNodeUI::CTreeNodeUI() : m_pFolderButton(new CCheckBoxUI), m_pItemButton(new COptionUI) {
  // Both buttons ignore the mouse, so clicks reach the node's own DoEvent. The folder checkbox's
  // selected state is the node's expanded state.
  m_pFolderButton->SetFixedWidth(16);
  m_pFolderButton->SetMouseEnabled(false);
  m_pItemButton->SetMouseEnabled(false);
  m_pItemButton->SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  CContainerUI::Add(m_pFolderButton);
  CContainerUI::Add(m_pItemButton);
}

CTreeNodeUI::~CTreeNodeUI() {
  // Children are owned here only while the node is outside a tree view; inside one they are rows
  // of the list.
  if (!m_pTreeView) {
    for (auto* c : m_children) delete c;
  }
}

LPVOID CTreeNodeUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"TreeNode") == 0) return this;
  return CListContainerElementUI::GetInterface(pstrName);
}

bool CTreeNodeUI::Add(CControlUI* pControl) {
  if (auto* node = dynamic_cast<CTreeNodeUI*>(pControl)) return AddChildNode(node);
  return CListContainerElementUI::Add(pControl);
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* pNode) {
  // Refuses null, self, a node that already has a parent, and a node already in a view. In an
  // attached view, the child is also inserted as rows.
  if (!pNode || pNode == this || pNode->m_pParentNode || pNode->m_pTreeView) return false;
  m_children.push_back(pNode);
  pNode->m_pParentNode = this;
  if (m_pTreeView) m_pTreeView->InsertChild(pNode);
  return true;
}

bool CTreeNodeUI::RemoveChildNode(CTreeNodeUI* pNode) {
  auto it = std::find(m_children.begin(), m_children.end(), pNode);
  if (it == m_children.end()) return false;
  // In a view, the view removes the rows of the whole subtree; otherwise the child is unlinked and
  // deleted here.
  if (m_pTreeView) return m_pTreeView->Remove(pNode);
  m_children.erase(it);
  delete pNode;
  return true;
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int iIndex) const {
  return iIndex >= 0 && iIndex < GetCountChild() ? m_children[iIndex] : nullptr;
}

// Counts ancestors, so a root node is level 0.
int CTreeNodeUI::GetTreeLevel() const {
  int level = 0;
  for (auto* p = m_pParentNode; p; p = p->m_pParentNode) ++level;
  return level;
}

void CTreeNodeUI::SetExpanded(bool bExpand) {
  // Stores the state in the folder checkbox, then the view recomputes the visibility of every row.
  m_pFolderButton->Selected(bExpand, false);
  if (m_pTreeView) m_pTreeView->UpdateVisibility();
}

// A node is shown only when every ancestor is expanded; its own state does not matter.
bool CTreeNodeUI::IsShownInTree() const {
  for (auto* p = m_pParentNode; p; p = p->m_pParentNode)
    if (!p->IsExpanded()) return false;
  return true;
}

void CTreeNodeUI::DoEvent(TEventUI& event) {
  // A release on a node with children toggles it, and a press marks the item option; both events
  // then go on to the row handler.
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && !m_children.empty()) SetExpanded(!IsExpanded());
  if (event.Type == UIEVENT_BUTTONDOWN) m_pItemButton->Selected(true, false);
  CListContainerElementUI::DoEvent(event);
}

void CTreeNodeUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  if (n == L"itemattr") m_pItemButton->ApplyAttributeList(pstrValue);
  else if (n == L"folderattr") m_pFolderButton->ApplyAttributeList(pstrValue);
  else if (n == L"text") SetItemText(pstrValue);
  else if (n == L"expand") SetExpanded(ParseBool(pstrValue));
  else CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

LPVOID CTreeViewUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"TreeView") == 0) return this;
  return CListUI::GetInterface(pstrName);
}

// Returns the bottom row of a node's subtree, taken over the node and, recursively, its children
// that are rows. Example: node at 4, children at 5 and 6, and 6 has a child at 7, giving 7.
int CTreeViewUI::LastRowOf(CTreeNodeUI* pNode) const {
  int row = GetItemIndex(pNode);
  for (auto* c : pNode->m_children) {
    if (GetItemIndex(c) >= 0) row = std::max(row, LastRowOf(c));
  }
  return row;
}

// Claims the node, inserts it and advances iIndex, then adds its children depth-first, so the
// subtree occupies consecutive rows.
void CTreeViewUI::AddSubtree(CTreeNodeUI* pNode, int& iIndex) {
  pNode->m_pTreeView = this;
  CListUI::AddAt(pNode, iIndex++);
  // Only the new rows' visibility can change: the rows already there keep theirs, so adding n nodes
  // costs n, not n times the tree.
  pNode->SetVisible(pNode->IsShownInTree());
  for (auto* c : pNode->m_children) AddSubtree(c, iIndex);
}

bool CTreeViewUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTreeViewUI::AddAt(CControlUI* pControl, int iIndex) {
  auto* node = dynamic_cast<CTreeNodeUI*>(pControl);
  if (!node) return CListUI::AddAt(pControl, iIndex);
  // Nodes already in a view and out-of-range indexes are refused; non-node controls become plain
  // rows.
  if (node->m_pTreeView || iIndex < 0 || iIndex > GetCount()) return false;
  AddSubtree(node, iIndex);
  return true;
}

void CTreeViewUI::InsertChild(CTreeNodeUI* pNode) {
  CTreeNodeUI* parent = pNode->m_pParentNode;
  // pNode is already last in m_children, so the row after the previous sibling's subtree is used,
  // or the row after the parent for a first child. Parent at 2 gives 3; a sibling subtree ending
  // at 6 gives 7.
  int row = parent->m_children.size() > 1 ? LastRowOf(parent->m_children[parent->m_children.size() - 2])
                                          : GetItemIndex(parent);
  int index = row + 1;
  AddSubtree(pNode, index);
}

bool CTreeViewUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  auto* node = dynamic_cast<CTreeNodeUI*>(pControl);
  if (!node) return CListUI::Remove(pControl, bDoNotDestroy);
  if (GetItemIndex(node) < 0) return false;
  // Iterates a copy because each recursive removal erases from the parent's child vector;
  // descendants go first, then the node is unlinked and its own row removed.
  std::vector<CTreeNodeUI*> children = node->m_children;
  for (auto* c : children) Remove(c, bDoNotDestroy);
  if (node->m_pParentNode) {
    auto& siblings = node->m_pParentNode->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
  }
  node->m_children.clear();
  return CListUI::Remove(node, bDoNotDestroy);
}


// Every node row is rechecked, costing rows times depth.
void CTreeViewUI::UpdateVisibility() {
  for (int i = 0; i < GetCount(); ++i) {
    if (auto* node = dynamic_cast<CTreeNodeUI*>(GetItemAt(i))) node->SetVisible(node->IsShownInTree());
  }
}

}  // namespace DuiLib
