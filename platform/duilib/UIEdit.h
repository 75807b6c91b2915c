// Text entry: CEditUI (one line) and CRichEditUI (the same editor, optionally wrapping over lines).
#pragma once

#include "UILabel.h"

namespace DuiLib {

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  LPCTSTR GetClass() const override { return L"EditUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetText(LPCTSTR pstrText) override;
  void SetEnabled(bool bEnable = true) override;

  // The limit applies only to later typing; existing text longer than the limit is kept.
  void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
  UINT GetMaxChar() const { return m_uMaxChar; }
  // Zero or negative counts become 0, which InsertText treats as no limit.
  void SetLimitText(int iChars) { m_uMaxChar = iChars > 0 ? iChars : 0; }
  int GetLimitText() const { return static_cast<int>(m_uMaxChar); }
  // Read-only blocks InsertText, Backspace and Delete and hides the caret; SetText still replaces
  // the text.
  void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetPasswordMode(bool bPasswordMode) { m_bPasswordMode = bPasswordMode; Invalidate(); }
  bool IsPasswordMode() const { return m_bPasswordMode; }
  // Only InsertText applies the digit filter (iswdigit per character); SetText is not filtered.
  void SetNumberOnly(bool bNumberOnly) { m_bNumberOnly = bNumberOnly; }
  bool IsNumberOnly() const { return m_bNumberOnly; }
  // Types text at the caret as keys would (automation and tests use it).
  void InsertText(LPCTSTR pstrText);

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(cairo_t* cr) override;
  void PaintStatusImage(cairo_t* cr) override;

 protected:
  void Changed();

  // A limit of 0 means unlimited.
  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  bool m_bNumberOnly = false;
  // Drawn once for each character of the text in password mode.
  wchar_t m_cPasswordChar = L'*';
  // An index into m_sText, from 0 to its length inclusive.
  int m_iCaret = 0;
  CDuiString m_sNormalImage, m_sHotImage, m_sFocusedImage, m_sDisabledImage;
  // Set while the mouse is over the control; PaintStatusImage uses it to pick the hot image.
  bool m_bHot = false;
};

class CRichEditUI : public CEditUI {
 public:
  CRichEditUI();
  LPCTSTR GetClass() const override { return L"RichEditUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  int GetTextLength() const { return m_sText.GetLength(); }
  void SetWordWrap(bool bWordWrap);
};

}  // namespace DuiLib
