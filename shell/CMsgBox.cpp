/*
 * A DuiLib window that stands in for the system message box. ShowMessageBox creates it, runs it
 * modally and returns the id of the button that closed it. The type's low four bits choose the
 * button set, bits 4-7 the icon and bits 8-11 the default button. OnCreate loads msgbox.xml and
 * fills the button arrays, but the buttons are built on "windowinit" in LayoutControls. A click
 * maps the button's generated name back to its id; Escape, the close button and a close with no
 * result all answer IDCANCEL.
 */
#include "CMsgBox.h"

#include <new>

#include "CaptionHitTest.h"

using namespace DuiLib;

namespace {

struct ButtonSet {
  int count;
  struct {
    const wchar_t* label;
    int id;
  } buttons[3];
};

// By type & 0xF; every value not listed shows one "确定".
const ButtonSet& ButtonsOf(UINT type) {
  static const ButtonSet kOk{1, {{L"确定", IDOK}}};
  static const ButtonSet kSets[] = {
      kOk,
      {2, {{L"确定", IDOK}, {L"取消", IDCANCEL}}},
      {3, {{L"中止", IDABORT}, {L"重试", IDRETRY}, {L"忽略", IDIGNORE}}},
      {3, {{L"是", IDYES}, {L"否", IDNO}, {L"取消", IDCANCEL}}},
      {2, {{L"是", IDYES}, {L"否", IDNO}}},
      {2, {{L"重试", IDRETRY}, {L"取消", IDCANCEL}}},
  };
  // Indexes 0 to 5 follow MB_OK through MB_RETRYCANCEL, so MB_YESNO (4) gives the IDYES/IDNO pair.
  UINT index = type & 0xF;
  return index < 6 ? kSets[index] : kOk;
}

const wchar_t* IconOf(UINT type) {
  // Each icon is a 32-pixel cell of one strip image. Any other value, including no icon bits,
  // shows no image.
  switch (type & 0xF0) {
    case MB_ICONINFORMATION: return L"file='msgbox_icons.png' source='0,0,32,32'";
    case MB_ICONWARNING: return L"file='msgbox_icons.png' source='32,0,64,32'";
    case MB_ICONERROR: return L"file='msgbox_icons.png' source='64,0,96,32'";
    case MB_ICONQUESTION: return L"file='msgbox_icons.png' source='96,0,128,32'";
    default: return L"";
  }
}

// Buttons sit 90 pixels apart and are 72 wide, which leaves 18 pixels between neighbours.
constexpr int kButtonStep = 90;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 26;

}  // namespace

CMsgBox::CMsgBox() {
  // The names msgButton0 to msgButton2 tie a click back to its slot in m_buttonIds.
  for (int i = 0; i < 3; ++i) m_buttonNames[i].Format(L"msgButton%d", i);
}

void CMsgBox::SetMessage(LPCWSTR text, UINT type, LPCWSTR caption) {
  // A null text or caption becomes empty, so the later SetText calls always get a string.
  m_text = text ? text : L"";
  m_type = type;
  m_caption = caption ? caption : L"";
}

void CMsgBox::SetupButtons() {
  const ButtonSet& set = ButtonsOf(m_type);
  m_buttonCount = set.count;
  for (int i = 0; i < set.count; ++i) {
    m_buttonLabels[i] = set.buttons[i].label;
    m_buttonIds[i] = set.buttons[i].id;
  }
}

void CMsgBox::LayoutControls() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  int width = client.right - client.left;
  auto* bottom = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"msgHLayoutBottom"));
  // This centres the row; n buttons span n*90-18 pixels. For example, width 400 with two buttons
  // gives left = (400-180+18)/2 = 119, and the second button at 209.
  int left = (width - m_buttonCount * kButtonStep + 18) / 2;
  // No buttons are made when msgHLayoutBottom is not found.
  for (int i = 0; i < m_buttonCount && bottom; ++i, left += kButtonStep) {
    CDuiString attributes;
    attributes.Format(
        L"float=\"true\" pos=\"%d,12,0,0\" width=\"%d\" height=\"%d\" textpadding=\"0,0,0,2\" "
        L"textcolor=\"#FF000000\" disabledtextcolor=\"#FFA7A6AA\" "
        L"normalimage=\"file='button_common.png' source='0,0,88,34'\" "
        L"hotimage=\"file='button_common.png' source='88,0,176,34'\" "
        L"pushedimage=\"file='button_common.png' source='176,0,264,34'\" "
        L"disableimage=\"file='button_common.png' source='264,0,352,34'\"",
        left, kButtonWidth, kButtonHeight);
    m_buttons[i] = new CButtonUI;
    m_buttons[i]->ApplyAttributeList(attributes);
    m_buttons[i]->SetName(m_buttonNames[i]);
    m_buttons[i]->SetText(m_buttonLabels[i]);
    bottom->Add(m_buttons[i]);
  }
  // The default comes from bits 8-11: MB_DEFBUTTON2 (0x100) gives 1. An index beyond the set falls
  // back to the first button.
  m_defaultIndex = static_cast<int>((m_type >> 8) & 0xF);
  if (m_defaultIndex >= m_buttonCount) m_defaultIndex = 0;
  if (m_buttons[m_defaultIndex]) m_buttons[m_defaultIndex]->SetFocus();
  if (CControlUI* title = m_pm.FindControl(L"msgTitle")) title->SetText(m_caption);
  if (CControlUI* content = m_pm.FindControl(L"msgContent")) content->SetText(m_text);
  if (CControlUI* icon = m_pm.FindControl(L"msgIcon")) icon->SetBkImage(IconOf(m_type));
}

void CMsgBox::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    LayoutControls();
  } else if (msg.sType == L"click" && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"MsgBtnClose") {
      PostMessage(WM_CLOSE, IDCANCEL);
      return;
    }
    // Close carries the button's id as WM_CLOSE's wParam. HandleMessage lets it through because it
    // is non-zero, and ShowModal returns it.
    for (int i = 0; i < m_buttonCount; ++i)
      if (name == m_buttonNames[i]) Close(m_buttonIds[i]);
  }
}

LRESULT CMsgBox::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
  // Escape answers IDCANCEL. The handled flag is not set, so the key also goes on to normal
  // processing.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) PostMessage(WM_CLOSE, IDCANCEL);
  return 0;
}

LRESULT CMsgBox::OnCreate() {
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_pm.Init(m_hWnd);
  m_pm.AddPreMessageFilter(this);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"msgbox.xml", nullptr, nullptr, &m_pm);
  if (!root) return -1;  // creation fails: ShowMessageBox answers 0
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  // The button set is fixed here, before the controls exist. LayoutControls later builds the
  // buttons from these arrays.
  SetupButtons();
  SIZE size = m_pm.GetInitSize();
  // The window takes the initial size from msgbox.xml only when the file sets one.
  if (size.cx > 0 && size.cy > 0) ResizeClient(size.cx, size.cy);
  return 0;
}

void CMsgBox::SetRoundRegion() {
  SIZE corner = m_pm.GetRoundCorner();
  // A minimised window, or a skin without rounded corners, keeps its rectangle.
  if (IsIconic(m_hWnd) || (corner.cx == 0 && corner.cy == 0)) return;
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  // Region coordinates are relative to the window, so the rectangle is moved to 0,0.
  OffsetRect(&rc, -rc.left, -rc.top);
  HRGN region = CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, corner.cx, corner.cy);
  SetWindowRgn(m_hWnd, region, TRUE);
  DeleteObject(region);
}

LRESULT CMsgBox::OnNcHitTest(LPARAM lParam) { return CaptionHitTest(m_hWnd, m_pm, lParam, {L"ButtonUI"}); }

LRESULT CMsgBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: return OnCreate();
    case WM_CLOSE:
      // A close that names no button (Alt+F4, the window manager) answers like the close button.
      if (wParam == 0) {
        PostMessage(WM_CLOSE, IDCANCEL);
        return 0;
      }
      break;
    case WM_NCHITTEST: return OnNcHitTest(lParam);
    case WM_SIZE: SetRoundRegion(); break;  // the paint manager sees it too
    default: break;
  }
  LRESULT result = 0;
  // Messages the paint manager handles end here; the rest go to DefWindowProcW.
  if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CMsgBox::OnFinalMessage(HWND) { m_pm.RemovePreMessageFilter(this); }

int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  auto* box = new (std::nothrow) CMsgBox;
  if (!box) return 0;
  box->SetMessage(text, type, caption);
  int result = 0;
  // If Create fails, for example when OnCreate cannot build msgbox.xml, the result stays 0.
  if (box->Create(owner, L"", 0x96C80000, 0, 0, 0, 0, 0)) {
    box->CenterWindow();
    result = static_cast<int>(box->ShowModal());
    // The loop also ends on the thread's quit message, with the box still open.
    if (IsWindow(box->GetHWND())) DestroyWindow(box->GetHWND());
  }
  delete box;  // the generated buttons are children of "msgHLayoutBottom" and go with the paint manager
  return result;
}
