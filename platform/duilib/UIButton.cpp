/*
 * Implements the button controls. CButtonUI turns mouse and key events into the pushed, captured
 * and hot bits of m_uButtonState and into a click notification through Activate. At paint time it
 * picks its text colour, background and state image from those bits. COptionUI adds a selected
 * flag and joins the paint manager's option group named by its group attribute, so selecting one
 * option clears the others in that group. Skin attributes arrive as name/value strings through
 * SetAttribute, and each class passes names it does not know to its base.
 */
#include "UIButton.h"

#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  // Each class answers its own interface name and defers to its base, so a CCheckBoxUI also
  // answers "Option" and "Button".
  if (std::wcscmp(pstrName, L"Button") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

bool CButtonUI::Activate() {
  // When the base refuses activation, no click is sent.
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Disabling clears every state bit, so a button disabled while pushed or hot stops drawing that
  // way, and a later button-up finds no capture and does not click.
  if (!bEnable) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      // Space and Return activate the button as a click does; other keys go to the label.
      if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A press inside only captures and pushes; the click fires on release.
      if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // While captured, the pushed bit follows the pointer, so the drawing shows whether a release
      // would click.
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // The position is tested before the bits are cleared; a release outside the button cancels
        // the click.
        bool inside = PtInRect(&m_rcItem, event.ptMouse);
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (inside) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      // Leaving clears hot even when disabled, although entering sets it only when enabled.
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  DWORD c = 0;
  // "disableimage" is accepted as a second spelling of "disabledimage".
  if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"pushedimage") SetPushedImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage" || n == L"disableimage") SetDisabledImage(pstrValue);
  else if (n == L"foreimage") SetForeImage(pstrValue);
  else if (n == L"hotforeimage") m_sHotForeImage = pstrValue;
  else if (n == L"hottextcolor") { if (ParseColor(pstrValue, c)) SetHotTextColor(c); }
  else if (n == L"pushedtextcolor") { if (ParseColor(pstrValue, c)) SetPushedTextColor(c); }
  else if (n == L"focusedtextcolor") { if (ParseColor(pstrValue, c)) SetFocusedTextColor(c); }
  else if (n == L"hotbkcolor") { if (ParseColor(pstrValue, c)) SetHotBkColor(c); }
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintBkColor(cairo_t* cr) {
  // A zero hot colour means none is set, so the label's background is used.
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor) CRenderEngine::DrawColor(cr, m_rcItem, m_dwHotBkColor);
  else CLabelUI::PaintBkColor(cr);
}

void CButtonUI::PaintText(cairo_t* cr) {
  DWORD color = m_dwTextColor;
  // The order is pushed, then hot, then focused, and a zero colour is skipped. Example: pushed and
  // hot with only a hot colour set gives the hot colour.
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) color = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) color = m_dwHotTextColor;
  else if (IsFocused() && m_dwFocusedTextColor) color = m_dwFocusedTextColor;
  PaintTextIn(cr, color);
}

void CButtonUI::PaintStatusImage(cairo_t* cr) {
  const CDuiString* image = &m_sNormalImage;
  // The disabled image beats every other state. A state whose image is empty falls through, ending
  // at the normal image.
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty()) image = &m_sDisabledImage;
  else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty()) image = &m_sPushedImage;
  else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty()) image = &m_sHotImage;
  else if (IsFocused() && !m_sFocusedImage.IsEmpty()) image = &m_sFocusedImage;
  DrawImage(cr, *image);
  // The hot fore image replaces the fore image rather than being drawn on top of it.
  if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.IsEmpty()) DrawImage(cr, m_sHotForeImage);
  else DrawImage(cr, m_sForeImage);
}

COptionUI::~COptionUI() {
  // The option leaves its group so the manager keeps no pointer to a destroyed control.
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Option") == 0) return this;
  return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  CControlUI::SetManager(pManager, pParent, bInit);
  // The group is joined only when attached with bInit, so an option whose group came from the skin
  // before attachment joins here.
  if (bInit && !m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
  CDuiString group(pStrGroupName);
  // Setting the same group again does nothing.
  if (group == m_sGroupName) return;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = group;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // An unchanged value sends nothing. This also stops the recursion below, since deselecting an
  // option that is already off returns here.
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty()) {
      if (m_bSelected) {
        if (auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
          // Works on a copy, so an override of the virtual Selected that changes group membership
          // cannot disturb the loop.
          std::vector<CControlUI*> others = *group;
          for (auto* p : others)
            if (p != this) static_cast<COptionUI*>(p)->Selected(false, bTriggerEvent);
        }
        // In a group, only the newly selected option sends the notification; deselected peers stay
        // silent.
        if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
      }
    } else if (bTriggerEvent) {
      m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    }
  }
  Invalidate();
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // Clicking a grouped option that is already selected keeps it selected; an option without a
  // group toggles.
  if (!m_sGroupName.IsEmpty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  DWORD c = 0;
  if (n == L"group") SetGroup(pstrValue);
  else if (n == L"selected") Selected(ParseBool(pstrValue));
  else if (n == L"selectedimage") SetSelectedImage(pstrValue);
  else if (n == L"selectedhotimage") SetSelectedHotImage(pstrValue);
  else if (n == L"selectedtextcolor") { if (ParseColor(pstrValue, c)) SetSelectedTextColor(c); }
  else if (n == L"selectedbkcolor") { if (ParseColor(pstrValue, c)) SetSelectedBkColor(c); }
  else CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintBkColor(cairo_t* cr) {
  // A zero selected colour falls back to the button's hot or normal background.
  if (m_bSelected && m_dwSelectedBkColor) CRenderEngine::DrawColor(cr, m_rcItem, m_dwSelectedBkColor);
  else CButtonUI::PaintBkColor(cr);
}

void COptionUI::PaintStatusImage(cairo_t* cr) {
  if (m_bSelected) {
    // A selected option shows its hot image while hot, else its selected image, each with the fore
    // image on top. Without either image it draws like a plain button.
    if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty()) {
      DrawImage(cr, m_sSelectedHotImage);
      DrawImage(cr, m_sForeImage);
      return;
    }
    if (!m_sSelectedImage.IsEmpty()) {
      DrawImage(cr, m_sSelectedImage);
      DrawImage(cr, m_sForeImage);
      return;
    }
  }
  CButtonUI::PaintStatusImage(cr);
}

void COptionUI::PaintText(cairo_t* cr) {
  // When selected with a colour set, this colour beats the pushed, hot and focused colours.
  if (m_bSelected && m_dwSelectedTextColor) PaintTextIn(cr, m_dwSelectedTextColor);
  else CButtonUI::PaintText(cr);
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"CheckBox") == 0) return this;
  return COptionUI::GetInterface(pstrName);
}

}  // namespace DuiLib
