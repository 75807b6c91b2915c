/*
 * CEditUI is a label that keeps a caret index into its text and edits that text from key events;
 * CRichEditUI is the same editor with a larger character limit and a switch between single-line
 * and wrapping styles. Typed characters arrive as UIEVENT_CHAR and go through InsertText, which
 * filters them and inserts them at the caret. UIEVENT_KEYDOWN handles deletion, caret movement and
 * Return. Typing and deleting both end in Changed, which repaints and sends a text-changed
 * notification. Painting draws the text, masked in password mode, and for a focused single-line
 * editor that is not read-only, a one-pixel caret placed at the width of the text before the
 * caret.
 */
#include "UIEdit.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "UIManager.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {

// The default style is one line, vertically centred, with 2 pixels of padding left and right;
// PaintText uses the same padding to place both the text and the caret.
CEditUI::CEditUI() {
  m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
  m_rcTextPadding = RECT{2, 0, 2, 0};
}

// Answers "Edit" itself and passes any other name up to the label, so the editor also answers
// every name CLabelUI answers.
LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Edit") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

// Moves the caret to the end of the new text, so the next typed character is appended; m_iCaret
// must stay within 0..length because InsertText and the erase calls index the string with it.
void CEditUI::SetText(LPCTSTR pstrText) {
  CLabelUI::SetText(pstrText);
  m_iCaret = m_sText.GetLength();
}

// Disabling a focused editor clears the manager's focus, so the editor stops receiving key events.
void CEditUI::SetEnabled(bool bEnable) {
  CLabelUI::SetEnabled(bEnable);
  if (!bEnable && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

// The common tail of every edit: repaint, then send DUI_MSGTYPE_TEXTCHANGED to listeners.
void CEditUI::Changed() {
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::InsertText(LPCTSTR pstrText) {
  // Nothing is inserted into a read-only or disabled editor, or from a null string.
  if (m_bReadOnly || !IsEnabled() || !pstrText) return;
  std::wstring s = m_sText.str();
  bool changed = false;
  // Each character is filtered on its own, and the loop stops once the length reaches m_uMaxChar
  // (0 means no limit). Example: number-only, max 4, text "12" with caret 2, inserting "3\t45":
  // '3' gives "123", the tab is dropped, '4' gives "1234", and '5' stops the loop at size 4.
  for (const wchar_t* p = pstrText; *p; ++p) {
    // Control characters below 0x20 are dropped, except a newline when the style is not
    // single-line.
    if (*p < 0x20 && !(*p == L'\n' && !(m_uTextStyle & DT_SINGLELINE))) continue;
    if (m_bNumberOnly && !std::iswdigit(*p)) continue;
    if (m_uMaxChar > 0 && s.size() >= m_uMaxChar) break;
    // Inserts at the caret and advances it, so consecutive characters keep their order.
    s.insert(s.begin() + m_iCaret++, *p);
    changed = true;
  }
  // If every character was filtered out, the text is left alone and no notification is sent.
  if (!changed) return;
  m_sText = s;
  Changed();
}

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    // Focus puts the caret at the end of the text; break rather than return lets the label's
    // handler see the event too.
    case UIEVENT_SETFOCUS:
      m_iCaret = m_sText.GetLength();
      break;
    case UIEVENT_MOUSEENTER: m_bHot = true; Invalidate(); return;
    case UIEVENT_MOUSELEAVE: m_bHot = false; Invalidate(); return;
    // A click only takes focus; it does not move the caret to the click position.
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled() && m_pManager) m_pManager->SetFocus(this);
      return;
    // A typed character goes through InsertText, so it passes the same filters as inserted text.
    case UIEVENT_CHAR: {
      wchar_t s[2] = {event.chKey, 0};
      InsertText(s);
      return;
    }
    case UIEVENT_KEYDOWN: {
      // Every key handled here is consumed and never reaches CLabelUI::DoEvent; s is a working
      // copy that is written back to m_sText before Changed.
      std::wstring s = m_sText.str();
      switch (event.chKey) {
        case VK_RETURN:
          // Return changes nothing; it only sends DUI_MSGTYPE_RETURN.
          if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
          return;
        case VK_BACK:
          // Backspace removes the character before the caret and moves the caret back one; at
          // position 0 it does nothing.
          if (!m_bReadOnly && m_iCaret > 0) {
            s.erase(--m_iCaret, 1);
            m_sText = s;
            Changed();
          }
          return;
        case VK_DELETE:
          // Delete removes the character at the caret and leaves the caret where it is; at the end
          // of the text it does nothing.
          if (!m_bReadOnly && m_iCaret < static_cast<int>(s.size())) {
            s.erase(m_iCaret, 1);
            m_sText = s;
            Changed();
          }
          return;
        // The arrow keys clamp the caret to 0..length and Home and End jump to either end; since
        // the text is unchanged, only a repaint is needed.
        case VK_LEFT: m_iCaret = std::max(0, m_iCaret - 1); Invalidate(); return;
        case VK_RIGHT: m_iCaret = std::min<int>(s.size(), m_iCaret + 1); Invalidate(); return;
        case VK_HOME: m_iCaret = 0; Invalidate(); return;
        case VK_END: m_iCaret = static_cast<int>(s.size()); Invalidate(); return;
        default: return;
      }
    }
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// Names are matched exactly, and any other name goes to CLabelUI::SetAttribute. A negative maxchar
// is clamped to 0, which removes the limit.
void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  if (n == L"readonly") SetReadOnly(ParseBool(pstrValue));
  else if (n == L"password") SetPasswordMode(ParseBool(pstrValue));
  else if (n == L"numberonly") SetNumberOnly(ParseBool(pstrValue));
  else if (n == L"maxchar") SetMaxChar(static_cast<UINT>(std::max(0, ParseInt(pstrValue))));
  else if (n == L"normalimage") m_sNormalImage = pstrValue;
  else if (n == L"hotimage") m_sHotImage = pstrValue;
  else if (n == L"focusedimage") m_sFocusedImage = pstrValue;
  else if (n == L"disabledimage") m_sDisabledImage = pstrValue;
  else if (n == L"text") SetText(pstrValue);
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Picks one image by priority (disabled, focused, hot, normal); a state whose image is empty falls
// through to the next, and the normal image is the final fallback.
void CEditUI::PaintStatusImage(cairo_t* cr) {
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty()) DrawImage(cr, m_sDisabledImage);
  else if (IsFocused() && !m_sFocusedImage.IsEmpty()) DrawImage(cr, m_sFocusedImage);
  else if (m_bHot && !m_sHotImage.IsEmpty()) DrawImage(cr, m_sHotImage);
  else DrawImage(cr, m_sNormalImage);
}

void CEditUI::PaintText(cairo_t* cr) {
  // In password mode the text is replaced by as many mask characters as it has, so the caret below
  // is measured against the masked width.
  CDuiString shown = m_bPasswordMode ? CDuiString(std::wstring(m_sText.GetLength(), m_cPasswordChar)) : m_sText;
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.top += m_rcTextPadding.top;
  rc.right -= m_rcTextPadding.right;
  rc.bottom -= m_rcTextPadding.bottom;
  DWORD color = EffectiveTextColor(m_dwTextColor);
  // An empty string skips the text drawing but can still show the caret.
  if (!shown.IsEmpty()) CRenderEngine::DrawText(cr, m_pManager, rc, shown, color, m_iFont, m_uTextStyle);
  if (IsFocused() && !m_bReadOnly && (m_uTextStyle & DT_SINGLELINE)) {
    // The caret x is the width of the shown text before the caret, clamped to one pixel inside the
    // padded right edge. Example: padded left 10, prefix width 30, padded right 35 gives min(40,
    // 34) = 34. Its height is that of "|" in the same font, centred vertically.
    SIZE before = CRenderEngine::GetTextSize(nullptr, m_pManager, shown.Left(m_iCaret), m_iFont, DT_SINGLELINE);
    SIZE line = CRenderEngine::GetTextSize(nullptr, m_pManager, L"|", m_iFont, DT_SINGLELINE);
    int x = std::min<int>(rc.left + before.cx, rc.right - 1);
    int top = rc.top + (rc.bottom - rc.top - line.cy) / 2;
    // Forces full alpha, so the caret stays visible even when the text colour has zero alpha.
    CRenderEngine::DrawColor(cr, RECT{x, top, x + 1, top + line.cy}, color | 0xFF000000);
  }
}

// A rich editor allows 30000 characters by default instead of 255.
CRichEditUI::CRichEditUI() { m_uMaxChar = 30000; }

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"RichEdit") == 0) return this;
  return CEditUI::GetInterface(pstrName);
}

void CRichEditUI::SetWordWrap(bool bWordWrap) {
  // Wrapping drops the single-line and vertical-centre flags and adds word break; in that style
  // InsertText keeps newlines and PaintText draws no caret. Turning wrapping off restores
  // single-line but not vertical centring.
  if (bWordWrap) m_uTextStyle = (m_uTextStyle & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK;
  else m_uTextStyle = (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
  Invalidate();
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  // multiline and wordwrap are synonyms; the listed rich-text switches are accepted and ignored so
  // they never reach the base class.
  if (n == L"multiline" || n == L"wordwrap") SetWordWrap(ParseBool(pstrValue));
  else if (n == L"rich" || n == L"autovscroll" || n == L"wantreturn" || n == L"wantctrlreturn" ||
           n == L"transparent") {
    // Rich-text switches of the platform's control; this editor is plain text.
  } else CEditUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
