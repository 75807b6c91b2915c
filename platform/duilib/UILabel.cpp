/*
 * CLabelUI draws its text inside the padded item rect in a colour chosen by enabled state, either
 * as plain text or as the kit's markup; CTextUI is the same with a wrapping style. In markup mode,
 * painting hands m_rcLinks, m_linkIndexes and m_links to the renderer, and DoEvent hit-tests the
 * mouse against those rects to send link notifications and track the hovered link. Link hits
 * therefore depend on the last paint. Attributes set the style flags, font, colours, padding and
 * markup mode.
 */
#include "UILabel.h"

#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {

CLabelUI::CLabelUI() : m_uTextStyle(DT_VCENTER | DT_SINGLELINE) {}

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Label") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

// An out-of-range index gives an empty string.
CDuiString CLabelUI::GetLinkContent(int iIndex) const {
  return iIndex >= 0 && iIndex < GetLinkCount() ? m_links[iIndex] : CDuiString();
}

void CLabelUI::DoEvent(TEventUI& event) {
  // A release over a link rect sends DUI_MSGTYPE_LINK with that link's index and consumes the
  // event; the first matching rect wins.
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    for (size_t i = 0; i < m_rcLinks.size(); ++i) {
      if (PtInRect(&m_rcLinks[i], event.ptMouse)) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, m_linkIndexes[i]);
        return;
      }
    }
  }
  // A move finds the link under the mouse (the last matching rect wins), and a leave resets it to
  // -1. The control repaints only when the hovered link changes, and both events still go on to
  // CControlUI.
  if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSELEAVE) {
    int hover = -1;
    for (size_t i = 0; event.Type == UIEVENT_MOUSEMOVE && i < m_rcLinks.size(); ++i)
      if (PtInRect(&m_rcLinks[i], event.ptMouse)) hover = m_linkIndexes[i];
    if (hover != m_iHoverLink) {
      m_iHoverLink = hover;
      Invalidate();
    }
  }
  CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // A null value is treated as empty. Words are tested in a fixed order, so later ones override
  // earlier ones on the same axis. "center" is skipped when "vcenter" is present because it is a
  // substring of it. Example: "left vcenter" sets DT_LEFT and then DT_VCENTER.
  std::wstring n(pstrName), v(pstrValue ? pstrValue : L"");
  auto has = [&v](const wchar_t* word) { return v.find(word) != std::wstring::npos; };
  if (n == L"align") {
    if (has(L"left")) m_uTextStyle = (m_uTextStyle & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
    if (has(L"center") && !has(L"vcenter")) m_uTextStyle = (m_uTextStyle & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
    if (has(L"right")) m_uTextStyle = (m_uTextStyle & ~(DT_LEFT | DT_CENTER)) | DT_RIGHT;
    if (has(L"top")) m_uTextStyle = (m_uTextStyle & ~(DT_BOTTOM | DT_VCENTER)) | DT_TOP;
    if (has(L"bottom")) m_uTextStyle = (m_uTextStyle & ~(DT_TOP | DT_VCENTER)) | DT_BOTTOM;
    if (has(L"vcenter")) m_uTextStyle = (m_uTextStyle & ~(DT_TOP | DT_BOTTOM)) | DT_VCENTER;
    // wrap clears single-line and leaves the vertical flags untouched.
    if (has(L"wrap")) m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
    Invalidate();
  } else if (n == L"valign") {
    if (has(L"top")) m_uTextStyle = (m_uTextStyle & ~(DT_BOTTOM | DT_VCENTER)) | DT_TOP;
    if (has(L"center")) m_uTextStyle = (m_uTextStyle & ~(DT_TOP | DT_BOTTOM)) | DT_VCENTER;
    if (has(L"bottom")) m_uTextStyle = (m_uTextStyle & ~(DT_TOP | DT_VCENTER)) | DT_BOTTOM;
    Invalidate();
  } else if (n == L"endellipsis") {
    // endellipsis and multiline only change flags; they do not repaint.
    if (ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (n == L"multiline" || n == L"wordbreak") {
    if (ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
  } else if (n == L"font") SetFont(ParseInt(pstrValue));
  else if (n == L"textcolor") { DWORD c; if (ParseColor(pstrValue, c)) SetTextColor(c); }
  else if (n == L"disabledtextcolor") { DWORD c; if (ParseColor(pstrValue, c)) SetDisabledTextColor(c); }
  else if (n == L"textpadding") SetTextPadding(ParseRect(pstrValue));
  else if (n == L"showhtml") SetShowHtml(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

// A value of 0 counts as unset in both branches, so a fully transparent black colour can never be
// chosen. When disabled, the label's own disabled colour is used, else the manager's default, else
// a fixed grey. When enabled, the given colour is used, else the manager's default font colour,
// else opaque black.
DWORD CLabelUI::EffectiveTextColor(DWORD color) const {
  if (!IsEnabled()) {
    if (m_dwDisabledTextColor) return m_dwDisabledTextColor;
    return m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
  }
  if (color) return color;
  return m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
}

void CLabelUI::PaintTextIn(cairo_t* cr, DWORD color) {
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.top += m_rcTextPadding.top;
  rc.right -= m_rcTextPadding.right;
  rc.bottom -= m_rcTextPadding.bottom;
  // Empty text or a collapsed padded rect also clears the link rects, so DoEvent cannot hit links
  // from an earlier paint.
  if (m_sText.IsEmpty() || rc.right <= rc.left || rc.bottom <= rc.top) {
    m_rcLinks.clear();
    m_linkIndexes.clear();
    return;
  }
  color = EffectiveTextColor(color);
  if (m_bShowHtml)
    CRenderEngine::DrawHtmlText(cr, m_pManager, rc, m_sText, color, &m_rcLinks, &m_linkIndexes, &m_links,
                                m_uTextStyle, m_iFont);
  else
    CRenderEngine::DrawText(cr, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

// Labels paint in m_dwTextColor; PaintTextIn lets a subclass pass another colour.
void CLabelUI::PaintText(cairo_t* cr) { PaintTextIn(cr, m_dwTextColor); }

// Replaces the whole style with word break alone, so the text is neither single-line nor
// vertically centred.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Text") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

}  // namespace DuiLib
