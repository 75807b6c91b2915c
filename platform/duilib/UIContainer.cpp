/*
 * Implements containers that hold a vector of child controls. CContainerUI adds, removes and
 * destroys children, hit-tests from the last child back, and paints them clipped with a thin
 * scroll thumb. Layout happens in SetPos: the base gives each visible non-float child the whole
 * content rectangle. CVerticalLayoutUI and CHorizontalLayoutUI stack children and share leftover
 * space among those estimating a zero size, and CTabLayoutUI shows only the child at m_iCurSel.
 * Floating children are placed by SetFloatPos at a fixed offset from the container's corner, and
 * the vertical layout sets the scroll range that bounds m_nScrollPos.
 */
#include "UIContainer.h"

#include <algorithm>
#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {

namespace {
// Pixels moved by LineUp, LineDown and each wheel notch.
const int kScrollLine = 20;
// Width of the scroll thumb drawn at the content's right edge.
const int kScrollBarWidth = 6;
}

CContainerUI::~CContainerUI() {
  // Children are deleted at once when the container itself goes, instead of being queued with the
  // manager.
  m_bDelayedDestroy = false;
  RemoveAll();
}

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Container") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  // An index out of range gives nullptr.
  return iIndex >= 0 && iIndex < Size() ? m_items[iIndex] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  // The target must be a current index, so moving to the end uses Size() - 1.
  if (it == m_items.end() || iIndex < 0 || iIndex >= Size()) return false;
  int cur = static_cast<int>(it - m_items.begin());
  // The erase comes before the insert, so iIndex is the final position: [A,B,C] with A to 2
  // becomes [B,C] and then [B,C,A].
  m_items.erase(m_items.begin() + cur);
  m_items.insert(m_items.begin() + iIndex, pControl);
  NeedUpdate();
  return true;
}

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, Size()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  // Only a control whose parent is this one can be among the items: a new control costs no search.
  if (!pControl || iIndex < 0 || iIndex > Size() ||
      (pControl->GetParent() == this && std::find(m_items.begin(), m_items.end(), pControl) != m_items.end()))
    return false;
  m_items.insert(m_items.begin() + iIndex, pControl);
  // With a manager the child is initialised through InitControls; without one only its parent is
  // set.
  if (m_pManager) m_pManager->InitControls(pControl, this);
  else pControl->SetManager(nullptr, this, false);
  // A child added to a hidden container starts hidden.
  pControl->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

void CContainerUI::Destroy(CControlUI* pControl) {
  // With delayed destruction, the manager frees the child later rather than now.
  if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(pControl);
  else delete pControl;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  // The qualified call runs this class's RemoveAt even where a subclass overrides it.
  return it != m_items.end() && CContainerUI::RemoveAt(static_cast<int>(it - m_items.begin()), bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (iIndex < 0 || iIndex >= Size()) return false;
  CControlUI* p = m_items[iIndex];
  m_items.erase(m_items.begin() + iIndex);
  // The manager is told while the pointer is still valid, before any deletion.
  if (m_pManager) m_pManager->ReapObjects(p);
  // With bDoNotDestroy, or auto-destroy off, the caller keeps ownership of the removed child.
  if (!bDoNotDestroy && m_bAutoDestroy) Destroy(p);
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  // m_items is emptied first, so anything that reads the items while children are reaped or
  // destroyed finds none.
  items.swap(m_items);
  for (auto* p : items) {
    if (m_pManager) m_pManager->ReapObjects(p);
    if (m_bAutoDestroy) Destroy(p);
  }
  m_nScrollPos = 0;
  NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) { m_rcInset = rcInset; NeedUpdate(); }
void CContainerUI::SetChildPadding(int iPadding) { m_iChildPadding = iPadding; NeedUpdate(); }

CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
  return m_pManager ? m_pManager->FindSubControlByName(this, pstrSubControlName) : nullptr;
}

void CContainerUI::SetScrollPos(SIZE szPos) {
  // Example: with range 100, a request of -20 gives 0 and one of 150 gives 100. The new position
  // takes effect through SetPos, which lays the children out again.
  int pos = std::clamp<int>(szPos.cy, 0, m_nScrollRange);
  if (pos == m_nScrollPos) return;
  m_nScrollPos = pos;
  SetPos(m_rcItem);
  Invalidate();
}

void CContainerUI::LineUp() { SetScrollPos(SIZE{0, m_nScrollPos - kScrollLine}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{0, m_nScrollPos + kScrollLine}); }

void CContainerUI::SetScrollRangeFor(int contentHeight, int available) {
  // The range is content height minus visible height, or 0 when scrolling is off. Content 500 in
  // 300 gives 200, and a position past a shrunken range is pulled back.
  m_nScrollRange = m_bVScroll ? std::max(0, contentHeight - available) : 0;
  m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nScrollRange);
}

void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  // Each child gets this container's resulting visibility.
  for (auto* p : m_items) p->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (auto* p : m_items) p->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // Children are attached before the container itself.
  for (auto* p : m_items) p->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // A hit test stops at points outside the item. With mouse-child off, only the container itself
  // can be hit.
  if (uFlags & UIFIND_HITTEST) {
    POINT pt = *static_cast<POINT*>(pData);
    if (!PtInRect(&m_rcItem, pt)) return nullptr;
    if (!m_bMouseChildEnabled) return m_bMouseEnabled ? Proc(this, pData) : nullptr;
    RECT content = ContentRect();
    // Runs from the last child back, since DoPaint draws later children on top.
    for (int i = Size() - 1; i >= 0; --i) {
      CControlUI* p = m_items[i];
      // A non-float child is hit only inside the content rectangle; a float child can be hit
      // anywhere in the item.
      if (!p->IsFloat() && !PtInRect(&content, pt)) continue;
      if (CControlUI* found = p->FindControl(Proc, pData, uFlags)) return found;
    }
    return m_bMouseEnabled ? Proc(this, pData) : nullptr;
  }
  // With UIFIND_ME_FIRST the container is tried before its children, and the final line then gives
  // nullptr rather than trying it twice.
  if (uFlags & UIFIND_ME_FIRST) {
    if (CControlUI* me = Proc(this, pData)) return me;
  }
  for (auto* p : m_items) {
    if (CControlUI* found = p->FindControl(Proc, pData, uFlags)) return found;
  }
  return (uFlags & UIFIND_ME_FIRST) ? nullptr : Proc(this, pData);
}

RECT CContainerUI::ContentRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  // An inset larger than the item collapses the content to zero size instead of a negative one.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

void CContainerUI::SetFloatPos(int iIndex) {
  if (iIndex < 0 || iIndex >= Size()) return;
  CControlUI* p = m_items[iIndex];
  if (!p->IsVisible()) return;
  SIZE xy = p->GetFixedXY();
  SIZE sz = p->EstimateSize(SIZE{GetWidth(), GetHeight()});
  // Float positions ignore inset and scroll. Example: item at (100,50), offset (10,5) and size
  // 40x20 give {110,55,150,75}.
  RECT rc{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + sz.cx,
          m_rcItem.top + xy.cy + sz.cy};
  p->SetPos(rc, false);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The base SetPos runs first, so ContentRect uses the new item rectangle.
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = ContentRect();
  for (int i = 0; i < Size(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) SetFloatPos(i);
    else p->SetPos(content, false);
  }
}

void CContainerUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL && m_bVScroll && m_nScrollRange > 0) {
    // The wheel delta is in the high word of wParam. A positive delta scrolls up, and each message
    // moves one line whatever its size.
    short delta = static_cast<short>(HIWORD(event.wParam));
    if (delta > 0) LineUp();
    else LineDown();
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  if (n == L"inset") SetInset(ParseRect(pstrValue));
  else if (n == L"childpadding") SetChildPadding(ParseCoord(pstrValue));
  else if (n == L"mousechild") SetMouseChildEnabled(ParseBool(pstrValue));
  else if (n == L"vscrollbar") EnableScrollBar(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CContainerUI::DoPaint(cairo_t* cr, const RECT& rcPaint) {
  RECT inter;
  if (!IntersectRect(&inter, &rcPaint, &m_rcItem)) return;
  CControlUI::DoPaint(cr, rcPaint);
  cairo_save(cr);
  cairo_rectangle(cr, inter.left, inter.top, inter.right - inter.left, inter.bottom - inter.top);
  // Children are clipped to the part of the container being painted.
  cairo_clip(cr);
  RECT content = ContentRect();
  RECT contentPaint;
  bool contentVisible = IntersectRect(&contentPaint, &inter, &content);
  for (auto* p : m_items) {
    if (!p->IsVisible()) continue;
    RECT childRc = p->GetPos();
    RECT tmp;
    if (p->IsFloat()) {
      // A float child gets the whole paint area; a normal child gets only the part inside the
      // content rectangle.
      if (IntersectRect(&tmp, &inter, &childRc)) p->DoPaint(cr, inter);
    } else if (contentVisible && IntersectRect(&tmp, &contentPaint, &childRc)) {
      p->DoPaint(cr, contentPaint);
    }
  }
  if (m_nScrollRange > 0) {
    int h = content.bottom - content.top;
    int total = h + m_nScrollRange;
    // The thumb is scaled to visible over total height, at least 16 pixels. Example: h 300 and
    // range 200 give 300 * 300 / 500 = 180, and position 100 puts its top at content.top + 120 *
    // 100 / 200 = content.top + 60.
    int thumb = std::max(16, h * h / std::max(1, total));
    int top = content.top + (h - thumb) * m_nScrollPos / m_nScrollRange;
    CRenderEngine::DrawColor(cr, RECT{content.right - kScrollBarWidth, top, content.right, top + thumb}, 0x80808080);
  }
  cairo_restore(cr);
}

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"VerticalLayout") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // Calls CControlUI::SetPos, not CContainerUI::SetPos, so children are laid out only once, by the
  // loop below.
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = ContentRect();
  int width = content.right - content.left, height = content.bottom - content.top;
  SIZE available{width, height};
  int adjustables = 0, fixed = 0, counted = 0;
  for (auto* p : m_items) {
    if (!p->IsVisible() || p->IsFloat()) continue;
    SIZE sz = p->EstimateSize(available);
    RECT pad = p->GetPadding();
    // The first pass totals clamped fixed heights and paddings and counts the children that
    // estimate height 0.
    if (sz.cy == 0) ++adjustables;
    else fixed += std::clamp<int>(sz.cy, p->GetMinHeight(), p->GetMaxHeight());
    fixed += pad.top + pad.bottom;
    ++counted;
  }
  // Child padding applies between children only: n children give n - 1 gaps.
  if (counted > 1) fixed += (counted - 1) * m_iChildPadding;
  int remaining = std::max(0, height - fixed);
  int each = adjustables > 0 ? remaining / adjustables : 0;
  // Children start above the content top by the scroll position.
  int y = content.top - m_nScrollPos, seen = 0;
  for (int i = 0; i < Size(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) { SetFloatPos(i); continue; }
    SIZE sz = p->EstimateSize(available);
    RECT pad = p->GetPadding();
    if (sz.cy == 0) {
      ++seen;
      // The last adjustable child takes the remainder: 100 pixels over 3 gives 33, 33 and 34.
      sz.cy = seen == adjustables ? remaining - each * (adjustables - 1) : each;
    }
    sz.cy = std::clamp<int>(sz.cy, p->GetMinHeight(), p->GetMaxHeight());
    // A width of 0 fills the content width less the child's horizontal padding.
    if (sz.cx == 0) sz.cx = width - pad.left - pad.right;
    sz.cx = std::clamp<int>(sz.cx, p->GetMinWidth(), p->GetMaxWidth());
    RECT rcCtrl{content.left + pad.left, y + pad.top, content.left + pad.left + sz.cx, y + pad.top + sz.cy};
    p->SetPos(rcCtrl, false);
    y += pad.top + sz.cy + pad.bottom + m_iChildPadding;
  }
  // The height filled by children sets the scroll range against the visible height.
  SetScrollRangeFor(fixed + (adjustables > 0 ? remaining : 0), height);
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"HorizontalLayout") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = ContentRect();
  int width = content.right - content.left, height = content.bottom - content.top;
  SIZE available{width, height};
  int adjustables = 0, fixed = 0, counted = 0;
  for (auto* p : m_items) {
    if (!p->IsVisible() || p->IsFloat()) continue;
    SIZE sz = p->EstimateSize(available);
    RECT pad = p->GetPadding();
    if (sz.cx == 0) ++adjustables;
    else fixed += std::clamp<int>(sz.cx, p->GetMinWidth(), p->GetMaxWidth());
    fixed += pad.left + pad.right;
    ++counted;
  }
  if (counted > 1) fixed += (counted - 1) * m_iChildPadding;
  int remaining = std::max(0, width - fixed);
  int each = adjustables > 0 ? remaining / adjustables : 0;
  // The horizontal layout keeps no scroll offset and sets no scroll range.
  int x = content.left, seen = 0;
  for (int i = 0; i < Size(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) { SetFloatPos(i); continue; }
    SIZE sz = p->EstimateSize(available);
    RECT pad = p->GetPadding();
    if (sz.cx == 0) {
      ++seen;
      sz.cx = seen == adjustables ? remaining - each * (adjustables - 1) : each;
    }
    sz.cx = std::clamp<int>(sz.cx, p->GetMinWidth(), p->GetMaxWidth());
    if (sz.cy == 0) sz.cy = height - pad.top - pad.bottom;
    sz.cy = std::clamp<int>(sz.cy, p->GetMinHeight(), p->GetMaxHeight());
    RECT rcCtrl{x + pad.left, content.top + pad.top, x + pad.left + sz.cx, content.top + pad.top + sz.cy};
    p->SetPos(rcCtrl, false);
    x += pad.left + sz.cx + pad.right + m_iChildPadding;
  }
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"TabLayout") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  // The first child added becomes the selection.
  if (m_iCurSel < 0) m_iCurSel = iIndex;
  else if (iIndex <= m_iCurSel && GetCount() > m_iCurSel + 1) ++m_iCurSel;  // a pending selectedid stays
  // Only the child at the selection is visible.
  pControl->SetVisible(GetItemIndex(pControl) == m_iCurSel);
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int i = GetItemIndex(pControl);
  if (i < 0) return false;
  CContainerUI::RemoveAt(i, bDoNotDestroy);
  // Removing before the selection shifts it down. Removing the selected child selects the same
  // index, or the last one, and SelectItem sends "tabselect".
  if (GetCount() == 0) m_iCurSel = -1;
  else if (i < m_iCurSel) --m_iCurSel;
  else if (i == m_iCurSel) SelectItem(std::min(m_iCurSel, GetCount() - 1));
  return true;
}

void CTabLayoutUI::RemoveAll() {
  // The selection is reset before the base removes the children.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex) {
  if (iIndex < 0 || iIndex >= GetCount()) return false;
  m_iCurSel = iIndex;
  for (int i = 0; i < Size(); ++i) m_items[i]->SetVisible(i == iIndex);
  NeedUpdate();
  // The notification carries the new index.
  if (m_pManager) m_pManager->SendNotify(this, L"tabselect", m_iCurSel);
  return true;
}

// A control that is not a child gives index -1, so selection fails.
bool CTabLayoutUI::SelectItem(CControlUI* pControl) { return SelectItem(GetItemIndex(pControl)); }

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = ContentRect();
  for (int i = 0; i < Size(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) SetFloatPos(i);
    else p->SetPos(content, false);
  }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::wcscmp(pstrName, L"selectedid") == 0) {
    int i = ParseInt(pstrValue);
    // When the index is not yet valid, it is stored, and AddAt later shows that child when it
    // arrives.
    if (!SelectItem(i)) m_iCurSel = i;  // children come later while the skin is built
  } else {
    CContainerUI::SetAttribute(pstrName, pstrValue);
  }
}

}  // namespace DuiLib
