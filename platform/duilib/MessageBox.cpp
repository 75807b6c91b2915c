// MessageBoxW as a kit window: title, icon, text and the buttons of the MB_* type.
#include <algorithm>
#include <vector>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIDialogs.h"
#include "UILabel.h"
#include "UIRender.h"
#include "UIUtil.h"

namespace DuiLib {
namespace {

// A button's caption, and the id that Close returns when the button is clicked.
struct ButtonSpec {
  const wchar_t* label;
  int id;
};

// The low nibble selects the button set, from left to right. Any unlisted value, MB_OK included,
// gives a single OK button. The list order is also the index used by the default-button bits.
std::vector<ButtonSpec> ButtonsFor(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{L"确定", IDOK}, {L"取消", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{L"中止", IDABORT}, {L"重试", IDRETRY}, {L"忽略", IDIGNORE}};
    case MB_YESNOCANCEL: return {{L"是", IDYES}, {L"否", IDNO}, {L"取消", IDCANCEL}};
    case MB_YESNO: return {{L"是", IDYES}, {L"否", IDNO}};
    case MB_RETRYCANCEL: return {{L"重试", IDRETRY}, {L"取消", IDCANCEL}};
    case MB_CANCELTRYCONTINUE: return {{L"取消", IDCANCEL}, {L"重试", IDTRYAGAIN}, {L"继续", IDCONTINUE}};
    default: return {{L"确定", IDOK}};
  }
}

// Icon: a coloured disc with a sign, by type & 0xF0.
bool IconFor(UINT type, DWORD& color, const wchar_t*& sign) {
  // Returns false for a type with no icon bits or an unknown value, and OnInit then hides the
  // icon.
  switch (type & 0xF0) {
    case MB_ICONINFORMATION: color = 0xFF1E78D2; sign = L"i"; return true;
    case MB_ICONWARNING: color = 0xFFE8A317; sign = L"!"; return true;
    case MB_ICONERROR: color = 0xFFD83B3B; sign = L"×"; return true;
    case MB_ICONQUESTION: color = 0xFF1E78D2; sign = L"?"; return true;
    default: return false;
  }
}

// The box widens with its text, up to kMaxTextWidth, before the text wraps (as the platform's box does).
const int kFrameWidth = 100;  // icon, gaps and borders beside the text
// Bounds for the measured single-line width in MessageBoxW.
const int kMinTextWidth = 280;
const int kMaxTextWidth = 480;

class CMessageBoxWnd : public CKitDialog {
 public:
  // The button set is fixed at construction from the type's low nibble.
  CMessageBoxWnd(const CDuiString& skin, UINT type, const wchar_t* text, const wchar_t* caption)
      : CKitDialog(skin), m_type(type), m_text(text), m_caption(caption), m_buttons(ButtonsFor(type)) {}

 protected:
  void OnInit() override {
    if (auto* t = m_pm.FindControl(L"mb_title")) t->SetText(m_caption);
    if (auto* t = m_pm.FindControl(L"mb_text")) t->SetText(m_text);
    DWORD color = 0;
    const wchar_t* sign = L"";
    // Assumes the skin's mb_icon is a label, which Skin's markup makes it.
    auto* icon = static_cast<CLabelUI*>(m_pm.FindControl(L"mb_icon"));
    if (icon && IconFor(m_type, color, sign)) {
      icon->SetBkColor(color);
      icon->SetText(sign);
    } else if (icon) {
      icon->SetVisible(false);
    }
    auto* row = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"mb_buttons"));
    // Bits 8 to 11 choose the default button, so MB_DEFBUTTON2 (0x100) gives index 1. An index
    // past the set falls back to the first button, as with MB_YESNO | MB_DEFBUTTON3.
    int def = static_cast<int>((m_type >> 8) & 0xF);
    if (def >= static_cast<int>(m_buttons.size())) def = 0;
    if (row) row->Add(new CControlUI);  // a stretching spacer puts the buttons on the right
    for (size_t i = 0; row && i < m_buttons.size(); ++i) {
      auto* b = new CButtonUI;
      b->ApplyAttributeList(
          L"width=\"80\" height=\"28\" padding=\"8,0,0,0\" bkcolor=\"#FFF4F4F4\" hotbkcolor=\"#FFE2EEFB\" "
          L"bordercolor=\"#FFADADAD\" focusbordercolor=\"#FF1E78D2\" bordersize=\"1\" textcolor=\"#FF202020\"");
      CDuiString name;
      name.Format(L"mb_button%d", static_cast<int>(i));
      b->SetName(name);
      b->SetText(m_buttons[i].label);
      // The tag carries the result id that Notify closes with.
      b->SetTag(static_cast<UINT_PTR>(m_buttons[i].id));
      row->Add(b);
      if (static_cast<int>(i) == def) m_default = b;
    }
    if (m_default) m_default->SetFocus();
  }

  // Escape closes only with a Cancel button, or with OK when OK is the only button. In a Yes/No or
  // Abort/Retry/Ignore box it does nothing.
  void OnEscape() override {
    for (const auto& b : m_buttons) {
      if (b.id == IDCANCEL || (m_buttons.size() == 1 && b.id == IDOK)) {
        Close(b.id);
        return;
      }
    }
  }

 public:
  void Notify(TNotifyUI& msg) override {
    // Only controls with a nonzero tag close the box, and every button's tag is its nonzero result
    // id.
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetTag()) Close(msg.pSender->GetTag());
  }

 private:
  UINT m_type;
  CDuiString m_text, m_caption;
  std::vector<ButtonSpec> m_buttons;
  CControlUI* m_default = nullptr;
};

// The body is at least 56 pixels high, enough for the 32-pixel icon plus 24 of insets. The window
// adds the 32-pixel title bar and the 48-pixel button bar. A 20-pixel text gives a 136-pixel
// window, and a 100-pixel text gives 204. The width is kFrameWidth plus the text width.
CDuiString Skin(int textWidth, int textHeight) {
  int body = std::max(56, textHeight + 24);
  CDuiString s;
  s.Format(
      L"<Window size=\"%d,%d\" caption=\"0,0,0,32\">"
      L"<Font id=\"0\" name=\"微软雅黑\" size=\"13\"/><Font id=\"1\" name=\"微软雅黑\" size=\"18\" bold=\"true\"/>"
      L"<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FF8C8C8C\" bordersize=\"1\">"
      L"<HorizontalLayout height=\"32\" bkcolor=\"#FFEEF2F7\">"
      L"<Label name=\"mb_title\" textpadding=\"10,0,10,0\" endellipsis=\"true\" textcolor=\"#FF202020\"/>"
      L"</HorizontalLayout>"
      L"<HorizontalLayout height=\"%d\" inset=\"16,12,16,12\">"
      L"<Label name=\"mb_icon\" width=\"32\" height=\"32\" borderround=\"32,32\" font=\"1\" align=\"center\" "
      L"textcolor=\"#FFFFFFFF\"/>"
      L"<Text name=\"mb_text\" width=\"%d\" padding=\"12,0,0,0\" align=\"left\" valign=\"vcenter\" "
      L"textcolor=\"#FF202020\"/>"
      L"</HorizontalLayout>"
      L"<HorizontalLayout height=\"48\" inset=\"0,8,16,12\" bkcolor=\"#FFF5F5F5\">"
      L"<HorizontalLayout name=\"mb_buttons\"/>"
      L"</HorizontalLayout></VerticalLayout></Window>",
      kFrameWidth + textWidth, 32 + body + 48, body, textWidth);
  return s;
}

}  // namespace
}  // namespace DuiLib

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  using namespace DuiLib;
  // A throwaway manager and a 1x1 surface, used only to measure the text with the skin's font 0.
  CPaintManagerUI measure;
  measure.AddFont(0, L"微软雅黑", 13, false, false, false);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  // The widest line first (a few pixels spare for the rounding of the measure), then its wrapped height.
  RECT line{0, 0, 10000, 10000};
  CRenderEngine::DrawText(cr, &measure, line, text ? text : L"", 0, 0, DT_CALCRECT);
  // 4 pixels are added, then the width is clamped. A 150-pixel line becomes 280, and a 600-pixel
  // line becomes 480 and wraps.
  int textWidth = std::clamp<int>(line.right - line.left + 4, kMinTextWidth, kMaxTextWidth);
  RECT rc{0, 0, textWidth, 10000};
  CRenderEngine::DrawText(cr, &measure, rc, text ? text : L"", 0, 0, DT_WORDBREAK | DT_CALCRECT);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // The body height is capped at 400 pixels however long the text is.
  int textHeight = std::min<int>(400, rc.bottom - rc.top);
  // A null caption is given a default title, but Run still gets the caller's caption.
  CMessageBoxWnd box(Skin(textWidth, textHeight), type, text ? text : L"", caption ? caption : L"错误");
  return box.Run(owner, caption);
}

// Converts from UTF-8 and keeps null arguments null, so MessageBoxW applies its own defaults.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::wstring t = DuiLib::FromUtf8(text ? text : ""), c = DuiLib::FromUtf8(caption ? caption : "");
  return MessageBoxW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}
