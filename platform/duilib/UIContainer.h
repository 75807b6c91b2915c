// Containers: the generic container, vertical and horizontal layouts, the tab layout.
#pragma once

#include <vector>

#include "UIControl.h"

namespace DuiLib {

// Holds child controls in m_items, in order, together with an inset, a child padding and a
// vertical-only scroll offset. Each layout subclass below overrides SetPos, the step where the
// container's rectangle is set.
class CContainerUI : public CControlUI {
 public:
  CContainerUI() = default;
  ~CContainerUI() override;

  LPCTSTR GetClass() const override { return L"ContainerUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  virtual CControlUI* GetItemAt(int iIndex) const;
  virtual int GetItemIndex(CControlUI* pControl) const;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex);
  // This count is virtual, so a subclass can report something other than the raw vector size. The
  // protected Size below always returns the raw length of m_items.
  virtual int GetCount() const { return static_cast<int>(m_items.size()); }
  virtual bool Add(CControlUI* pControl);
  virtual bool AddAt(CControlUI* pControl, int iIndex);
  virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
  virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
  virtual void RemoveAll();

  virtual RECT GetInset() const { return m_rcInset; }
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const { return m_iChildPadding; }
  virtual void SetChildPadding(int iPadding);
  virtual bool IsAutoDestroy() const { return m_bAutoDestroy; }
  virtual void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
  virtual bool IsDelayedDestroy() const { return m_bDelayedDestroy; }
  virtual void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
  virtual bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  virtual void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }
  CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

  // Vertical scrolling (vscrollbar="true"): wheel and the scroll position move the content.
  void EnableScrollBar(bool bEnableVertical = true) { m_bVScroll = bEnableVertical; }
  // Horizontal scrolling is not modelled here: cx is always 0, and only the vertical offset
  // m_nScrollPos is reported.
  SIZE GetScrollPos() const { return SIZE{0, m_nScrollPos}; }
  // As with GetScrollPos, cx is always 0 and only the vertical range is reported.
  SIZE GetScrollRange() const { return SIZE{0, m_nScrollRange}; }
  void SetScrollPos(SIZE szPos);
  void LineUp();
  void LineDown();

  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  // This override forwards unchanged to the base. Whether children take the mouse is kept
  // separately in m_bMouseChildEnabled.
  void SetMouseEnabled(bool bEnable = true) override { CControlUI::SetMouseEnabled(bEnable); }
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(cairo_t* cr, const RECT& rcPaint) override;

 protected:
  // A non-virtual raw child count for the container's own code, unaffected by any GetCount
  // override.
  int Size() const { return static_cast<int>(m_items.size()); }
  RECT ContentRect() const;
  void SetFloatPos(int iIndex);
  void SetScrollRangeFor(int contentHeight, int available);
  void Destroy(CControlUI* pControl);

  // The children, in order, held as raw pointers. The indices used by GetItemAt, AddAt, RemoveAt
  // and SetItemIndex are positions in this vector.
  std::vector<CControlUI*> m_items;
  RECT m_rcInset{0, 0, 0, 0};
  int m_iChildPadding = 0;
  // Both destroy flags start true; Remove and RemoveAt also take a per-call bDoNotDestroy, which
  // defaults to false.
  bool m_bAutoDestroy = true;
  bool m_bDelayedDestroy = true;
  bool m_bMouseChildEnabled = true;
  // Off by default; only EnableScrollBar or the "vscrollbar" attribute turns it on.
  bool m_bVScroll = false;
  // The offset and the range both start at 0, so a new container shows its content unscrolled.
  int m_nScrollPos = 0;
  int m_nScrollRange = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"VerticalLayoutUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"HorizontalLayoutUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Overrides the add and remove calls and tracks one current child, which SelectItem picks either
// by index or by pointer.
class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"TabLayoutUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  virtual bool SelectItem(int iIndex);
  virtual bool SelectItem(CControlUI* pControl);
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // Stays -1 until a child is selected, so GetCurSel on a new or empty tab layout returns -1.
  int m_iCurSel = -1;
};

}  // namespace DuiLib
