// Buttons: CButtonUI with state images, COptionUI (groups, selected), CCheckBoxUI.
#pragma once

#include "UILabel.h"

namespace DuiLib {

// A label whose look follows the state bits, images and colours below. Mouse and key handling in
// DoEvent sets the bits, and Activate sends the click notification.
class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override { return L"ButtonUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(cairo_t* cr) override;
  void PaintStatusImage(cairo_t* cr) override;
  void PaintBkColor(cairo_t* cr) override;

  // The image setters repaint at once. The colour setters below do not, so a new colour shows only
  // on the next paint.
  void SetNormalImage(LPCTSTR s) { m_sNormalImage = s; Invalidate(); }
  void SetHotImage(LPCTSTR s) { m_sHotImage = s; Invalidate(); }
  void SetPushedImage(LPCTSTR s) { m_sPushedImage = s; Invalidate(); }
  void SetFocusedImage(LPCTSTR s) { m_sFocusedImage = s; Invalidate(); }
  void SetDisabledImage(LPCTSTR s) { m_sDisabledImage = s; Invalidate(); }
  void SetForeImage(LPCTSTR s) { m_sForeImage = s; Invalidate(); }
  LPCTSTR GetNormalImage() const { return m_sNormalImage; }
  void SetHotTextColor(DWORD c) { m_dwHotTextColor = c; }
  DWORD GetHotTextColor() const { return m_dwHotTextColor; }
  void SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c; }
  DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
  void SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c; }
  void SetHotBkColor(DWORD c) { m_dwHotBkColor = c; }
  UINT GetButtonState() const { return m_uButtonState; }

 protected:
  // Holds UISTATE_PUSHED, UISTATE_CAPTURED and UISTATE_HOT as set by DoEvent; SetEnabled(false)
  // clears them all.
  UINT m_uButtonState = 0;
  // A colour of zero means unset, and painting falls back to the next candidate.
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  DWORD m_dwHotBkColor = 0;
  // An empty image means the state has none; painting falls back to the normal image.
  CDuiString m_sNormalImage, m_sHotImage, m_sPushedImage, m_sFocusedImage, m_sDisabledImage;
  CDuiString m_sForeImage, m_sHotForeImage;
};

// Adds a selected flag and membership in the paint manager's option group named by m_sGroupName.
class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override { return L"OptionUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  bool Activate() override;

  LPCTSTR GetGroup() const { return m_sGroupName; }
  void SetGroup(LPCTSTR pStrGroupName = nullptr);
  bool IsSelected() const { return m_bSelected; }
  // Sends "selectchanged" once attached: for a group only to the newly selected option.
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  void SetSelectedImage(LPCTSTR s) { m_sSelectedImage = s; Invalidate(); }
  void SetSelectedHotImage(LPCTSTR s) { m_sSelectedHotImage = s; Invalidate(); }
  void SetSelectedTextColor(DWORD c) { m_dwSelectedTextColor = c; }
  DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
  void SetSelectedBkColor(DWORD c) { m_dwSelectedBkColor = c; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(cairo_t* cr) override;
  void PaintText(cairo_t* cr) override;
  void PaintBkColor(cairo_t* cr) override;

 protected:
  // Changed through Selected so group peers are cleared and notifications are sent.
  bool m_bSelected = false;
  // Empty means the option is in no group and toggles on each click.
  CDuiString m_sGroupName;
  CDuiString m_sSelectedImage, m_sSelectedHotImage;
  DWORD m_dwSelectedTextColor = 0;
  DWORD m_dwSelectedBkColor = 0;
};

// A check box is an option whose check state is the selected flag; without a group each click
// toggles it.
class CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override { return L"CheckBoxUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
  bool GetCheck() const { return IsSelected(); }
};

}  // namespace DuiLib
