// Text controls: CLabelUI (single line by default) and CTextUI (wrapping); both know the kit's markup.
#pragma once

#include <vector>

#include "UIControl.h"

namespace DuiLib {

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  LPCTSTR GetClass() const override { return L"LabelUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTextStyle(UINT uStyle) { m_uTextStyle = uStyle; Invalidate(); }
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD dwTextColor) { m_dwTextColor = dwTextColor; Invalidate(); }
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor) { m_dwDisabledTextColor = dwTextColor; Invalidate(); }
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index) { m_iFont = index; Invalidate(); }
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool bShowHtml = true) { m_bShowHtml = bShowHtml; Invalidate(); }
  // The targets of the {a} links of the last paint.
  int GetLinkCount() const { return static_cast<int>(m_links.size()); }
  CDuiString GetLinkContent(int iIndex) const;
  const std::vector<RECT>& GetLinkRects() const { return m_rcLinks; }

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(cairo_t* cr) override;

 protected:
  // Draws text (markup when showhtml) in the text colour of the current state.
  void PaintTextIn(cairo_t* cr, DWORD color);
  DWORD EffectiveTextColor(DWORD color) const;

  UINT m_uTextStyle;
  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  RECT m_rcTextPadding{0, 0, 0, 0};
  bool m_bShowHtml = false;
  std::vector<RECT> m_rcLinks;
  std::vector<int> m_linkIndexes;
  std::vector<CDuiString> m_links;
  int m_iHoverLink = -1;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCTSTR GetClass() const override { return L"TextUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

}  // namespace DuiLib
