/*
 * Implements the base control. Its setters store a property and then either repaint the control's
 * own rectangle (Invalidate) or ask the parent to lay out again (NeedParentUpdate), depending on
 * whether the change is only visual or also affects size and position. SetAttribute maps skin
 * attribute names onto those setters, and ApplyAttributeList feeds it name/value pairs. Events
 * enter through Event into DoEvent, which handles focus and timers itself and passes unhandled
 * clicks and wheel turns to the parent. DoPaint clips to the dirty area and to any rounded
 * corners, then paints the background colour, background image, status image, text and border, in
 * that order.
 */
#include "UIControl.h"

#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

// A control attached to a manager reports its destruction to it; a control with a null manager
// skips the call.
CControlUI::~CControlUI() {
  if (m_pManager) m_pManager->ReapObjects(this);
}

LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Control") == 0) return this;
  return nullptr;
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

// Init runs only when bInit is set and a parent is given. Attaching a root control (null parent)
// stores the manager but does not initialise the control here.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent) Init();
}

void CControlUI::SetText(LPCTSTR pstrText) {
  // An equal value returns early, so setting the same text, colour or image causes no repaint.
  if (m_sText == pstrText) return;
  m_sText = pstrText;
  Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
  if (m_dwBackColor == dwBackColor) return;
  m_dwBackColor = dwBackColor;
  Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  if (m_sBkImage == pStrImage) return;
  m_sBkImage = pStrImage;
  Invalidate();
}

// These four border setters invalidate every time, even when the value has not changed.
void CControlUI::SetBorderColor(DWORD c) { m_dwBorderColor = c; Invalidate(); }
void CControlUI::SetFocusBorderColor(DWORD c) { m_dwFocusBorderColor = c; Invalidate(); }
void CControlUI::SetBorderSize(int nSize) { m_nBorderSize = nSize; Invalidate(); }
void CControlUI::SetBorderRound(SIZE cxyRound) { m_cxyBorderRound = cxyRound; Invalidate(); }

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // A reversed rectangle is clamped to zero width or height: left 50 and right 30 becomes right
  // 50. Invalidating both before and after the store repaints the old area and the new area.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  if (bNeedInvalidate) Invalidate();
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  if (bNeedInvalidate) Invalidate();
}

void CControlUI::SetPadding(RECT rcPadding) { m_rcPadding = rcPadding; NeedParentUpdate(); }
// A fixed XY only matters to floating controls, so the parent is asked to lay out again only while
// m_bFloat is set.
void CControlUI::SetFixedXY(SIZE szXY) { m_cXY = szXY; if (m_bFloat) NeedParentUpdate(); }

void CControlUI::SetFixedWidth(int cx) {
  // A negative width is ignored rather than clamped; 0 is accepted.
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) { if (cx >= 0) { m_cxyMin.cx = cx; NeedParentUpdate(); } }
void CControlUI::SetMaxWidth(int cx) { if (cx >= 0) { m_cxyMax.cx = cx; NeedParentUpdate(); } }
void CControlUI::SetMinHeight(int cy) { if (cy >= 0) { m_cxyMin.cy = cy; NeedParentUpdate(); } }
void CControlUI::SetMaxHeight(int cy) { if (cy >= 0) { m_cxyMax.cy = cy; NeedParentUpdate(); } }

SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  // Captures visibility as IsVisible reports it, both before and after the change. The parent lays
  // out again only when that reported result actually flips, and a focused control that is being
  // hidden drops focus first.
  bool was = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused && !bVisible && m_pManager) m_pManager->SetFocus(nullptr);
  if (IsVisible() != was) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  // Changing intern visibility causes no layout. Its only side effect is dropping focus when this
  // control holds it and is being hidden.
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this);
}

void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  // The filters run in order: visible, enabled, hit test. For UIFIND_HITTEST, pData must point to
  // a POINT, which is tested against m_rcItem. Only a control that passes every requested filter
  // reaches Proc, and Proc's result is returned.
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) &&
      (!m_bMouseEnabled || !PtInRect(&m_rcItem, *static_cast<POINT*>(pData))))
    return nullptr;
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  // Hidden or unattached controls request no repaint.
  if (m_pManager && IsVisible()) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  // With a parent, the parent is marked for update and repainted, so it lays out its children
  // again. A parentless control marks itself instead. The manager is told in both cases.
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() { DoInit(); }

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    // Focus changes repaint the control so that PaintBorder can switch between the focus border
    // colour and the normal one.
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      Invalidate();
      return;
    case UIEVENT_TIMER:
      // A timer event becomes a "timer" notification that carries the event's wParam and lParam.
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
      return;
    default:
      // Unhandled clicks and wheel turns go to the parent (a label in a list row selects the row).
      if (m_pParent && (event.Type == UIEVENT_SCROLLWHEEL || event.Type == UIEVENT_BUTTONDOWN ||
                        event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_DBLCLICK))
        m_pParent->DoEvent(event);
  }
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  // The pos value is read as a rectangle. For example, "10,20,110,50" gives a fixed XY of (10,20),
  // a width of 100 and a height of 30. A reversed pair gives a negative size, which the setters
  // ignore. Unrecognised attribute names fall through silently.
  if (n == L"pos") {
    RECT r = ParseRect(pstrValue);
    SetFixedXY(SIZE{r.left, r.top});
    SetFixedWidth(r.right - r.left);
    SetFixedHeight(r.bottom - r.top);
  } else if (n == L"padding") SetPadding(ParseRect(pstrValue));
  else if (n == L"bkcolor" || n == L"bkcolor1") { DWORD c; if (ParseColor(pstrValue, c)) SetBkColor(c); }
  else if (n == L"bordercolor") { DWORD c; if (ParseColor(pstrValue, c)) SetBorderColor(c); }
  else if (n == L"focusbordercolor") { DWORD c; if (ParseColor(pstrValue, c)) SetFocusBorderColor(c); }
  else if (n == L"bordersize") SetBorderSize(ParseCoord(pstrValue));
  else if (n == L"borderround") { RECT r = ParseRect(pstrValue); SetBorderRound(SIZE{r.left, r.top}); }
  else if (n == L"bkimage") SetBkImage(pstrValue);
  else if (n == L"width") SetFixedWidth(ParseCoord(pstrValue));
  else if (n == L"height") SetFixedHeight(ParseCoord(pstrValue));
  else if (n == L"minwidth") SetMinWidth(ParseCoord(pstrValue));
  else if (n == L"minheight") SetMinHeight(ParseCoord(pstrValue));
  else if (n == L"maxwidth") SetMaxWidth(ParseCoord(pstrValue));
  else if (n == L"maxheight") SetMaxHeight(ParseCoord(pstrValue));
  else if (n == L"name") SetName(pstrValue);
  else if (n == L"text") SetText(pstrValue);
  else if (n == L"tooltip") SetToolTip(pstrValue);
  else if (n == L"userdata") SetUserData(pstrValue);
  else if (n == L"enabled") SetEnabled(ParseBool(pstrValue));
  else if (n == L"mouse") SetMouseEnabled(ParseBool(pstrValue));
  else if (n == L"keyboard") SetKeyboardEnabled(ParseBool(pstrValue));
  else if (n == L"visible") SetVisible(ParseBool(pstrValue));
  else if (n == L"float") SetFloat(ParseBool(pstrValue));
}

CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  // Each pair goes through the virtual SetAttribute in list order. A subclass's own attributes are
  // therefore handled too, and a later pair with the same name wins.
  ForEachQuotedPair(pstrList, [this](const std::wstring& name, const std::wstring& value) {
    SetAttribute(name.c_str(), value.c_str());
  });
  return this;
}

void CControlUI::DoPaint(cairo_t* cr, const RECT& rcPaint) {
  RECT inter;
  // Nothing is drawn when the dirty rectangle misses the control.
  if (!IntersectRect(&inter, &rcPaint, &m_rcItem)) return;
  cairo_save(cr);
  cairo_rectangle(cr, inter.left, inter.top, inter.right - inter.left, inter.bottom - inter.top);
  cairo_clip(cr);
  // With rounded corners, a second clip to the rounded path keeps everything painted after it
  // inside the corners. The save/restore pair undoes both clips before the next control paints.
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
    CRenderEngine::RoundRectPath(cr, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy);
    cairo_clip(cr);
  }
  PaintBkColor(cr);
  PaintBkImage(cr);
  PaintStatusImage(cr);
  PaintText(cr);
  PaintBorder(cr);
  cairo_restore(cr);
}

void CControlUI::PaintBkColor(cairo_t* cr) { CRenderEngine::DrawColor(cr, m_rcItem, m_dwBackColor); }

void CControlUI::PaintBkImage(cairo_t* cr) { DrawImage(cr, m_sBkImage); }

void CControlUI::PaintBorder(cairo_t* cr) {
  // The focus colour replaces the normal one only while the control is focused and that colour is
  // nonzero. A border size of 0 or less, or a zero colour, draws no border.
  DWORD color = (m_bFocused && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
  if (m_nBorderSize <= 0 || !color) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
    CRenderEngine::DrawRoundRect(cr, m_rcItem, m_nBorderSize, m_cxyBorderRound.cx, m_cxyBorderRound.cy, color);
  else
    CRenderEngine::DrawRect(cr, m_rcItem, m_nBorderSize, color);
}

bool CControlUI::DrawImage(cairo_t* cr, LPCTSTR pStrImage) {
  // Draws an image string over the whole item rectangle; the bool result comes from the render
  // engine.
  return CRenderEngine::DrawImageString(cr, m_pManager, m_rcItem, pStrImage);
}

}  // namespace DuiLib
