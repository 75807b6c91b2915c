// DialogBoxParamW and the dialog item functions: a dialog template is a kit skin; its controls with a
// decimal name are items, each backed by a child window so that the item functions and messages reach it.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIDialogs.h"
#include "UIEdit.h"
#include "UIUtil.h"

namespace DuiLib {
namespace {

// kDialogClass names the dialog window's class, which RegisterClasses sets up. kItemClass names
// the item child windows.
constexpr wchar_t kDialogClass[] = L"DuiTemplateDialog";
constexpr wchar_t kItemClass[] = L"DuiDialogItem";

class CTemplateDialog;
// The open template dialogs of this thread, by window.
std::map<HWND, CTemplateDialog*>& Dialogs() {
  // Entries are added in OnInit and removed on WM_DESTROY. A dialog handle from another thread, or
  // from a dialog already closed, is not found here.
  thread_local std::map<HWND, CTemplateDialog*> dialogs;
  return dialogs;
}

// A name of one to five decimal digits is an item id. "1001" gives 1001, while "ok" and "123456"
// give -1, so ids range from 0 to 99999.
int ItemId(CControlUI* c) {
  std::wstring name = c->GetName().str();
  if (name.empty() || name.size() > 5) return -1;
  for (wchar_t ch : name)
    if (ch < L'0' || ch > L'9') return -1;
  return std::wcstol(name.c_str(), nullptr, 10);
}

// An item's child window: text, enabled state, focus and the edit limit go to its control; keys go to the
// dialog, whose manager moves them to the focused control.
LRESULT CALLBACK ItemProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // CreateItems sets the control pointer. Until then, messages get the default handling.
  auto* c = reinterpret_cast<CControlUI*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!c) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_SETTEXT:
      c->SetText(reinterpret_cast<LPCWSTR>(lParam));
      // Edits also report EN_CHANGE to the dialog when the program sets their text.
      if (dynamic_cast<CEditUI*>(c))
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetWindowLongPtrW(hwnd, GWLP_ID), EN_CHANGE),
                     reinterpret_cast<LPARAM>(hwnd));
      return TRUE;
    case WM_GETTEXTLENGTH: return c->GetText().GetLength();
    // wParam is the buffer size including the terminator. With a 4-character buffer, "hello" is
    // copied as "hel" and 3 is returned.
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      std::wstring text = c->GetText().str();
      size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
      std::wmemcpy(reinterpret_cast<wchar_t*>(lParam), text.c_str(), n);
      reinterpret_cast<wchar_t*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_ENABLE: c->SetEnabled(wParam != 0); return 0;
    case WM_SETFOCUS: c->SetFocus(); return 0;
    case EM_LIMITTEXT:
      if (auto* edit = dynamic_cast<CEditUI*>(c)) edit->SetLimitText(static_cast<int>(wParam));
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

class CTemplateDialog : public CKitDialog {
 public:
  CTemplateDialog(const CDuiString& skin, DLGPROC proc, LPARAM param) : CKitDialog(skin), m_proc(proc), m_param(param) {}

  // Runs on every DialogBoxParamW call; a class that is already registered counts as success.
  static bool RegisterClasses() {
    // The dialog's class carries the dialog's extra bytes (DWLP_USER); the kit finds it registered.
    WNDCLASSW dialog{};
    dialog.style = CS_DBLCLKS;
    dialog.lpfnWndProc = CWindowWnd::__WndProc;
    dialog.cbWndExtra = DLGWINDOWEXTRA;
    dialog.hInstance = CPaintManagerUI::GetInstance();
    dialog.lpszClassName = kDialogClass;
    WNDCLASSW item{};
    item.lpfnWndProc = ItemProc;
    item.hInstance = CPaintManagerUI::GetInstance();
    item.lpszClassName = kItemClass;
    for (WNDCLASSW* wc : {&dialog, &item})
      if (!RegisterClassW(wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    return true;
  }

  // Records the result before closing, because Result falls back to IDCANCEL for a dialog that was
  // never ended through End.
  void End(INT_PTR result) {
    m_ended = true;
    m_result = result;
    Close(static_cast<UINT>(result));
  }
  INT_PTR Result() const { return m_ended ? m_result : IDCANCEL; }
  // Set by the base class when the skin was built. DialogBoxParamW returns -1 when it is not.
  bool Built() const { return m_bBuilt; }

  // Only controls whose names are item ids reach the procedure. Clicks and text changes become
  // WM_COMMAND notifications, and Return presses the default button.
  void Notify(TNotifyUI& msg) override {
    if (!msg.pSender) return;
    int id = ItemId(msg.pSender);
    if (id < 0) return;
    if (msg.sType == DUI_MSGTYPE_CLICK) Command(id, BN_CLICKED);
    else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) Command(id, EN_CHANGE);
    else if (msg.sType == DUI_MSGTYPE_RETURN) DefaultButton();
  }

 protected:
  LPCTSTR GetWindowClassName() const override { return kDialogClass; }

  // The dialog is registered and its items are created before WM_INITDIALOG, so EndDialog and
  // GetDlgItem work inside it. A nonzero return moves focus to the IDOK item if there is one.
  void OnInit() override {
    Dialogs()[m_hWnd] = this;
    CreateItems(m_pm.GetRoot());
    if (m_proc(m_hWnd, WM_INITDIALOG, 0, m_param) && GetDlgItem(m_hWnd, IDOK)) SetFocus(GetDlgItem(m_hWnd, IDOK));
  }

  // Escape only sends IDCANCEL to the procedure, which decides whether to end the dialog.
  void OnEscape() override { Command(IDCANCEL, BN_CLICKED); }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CLOSE && !m_ended) {  // the window's own close is the cancel button
      Command(IDCANCEL, BN_CLICKED);
      return 0;
    }
    if (uMsg == WM_SETTEXT && m_bBuilt) {  // the title bar of the template shows the window text
      if (CControlUI* caption = m_pm.FindControl(L"caption")) caption->SetText(reinterpret_cast<LPCWSTR>(lParam));
    }
    // The procedure sees WM_COMMAND and WM_TIMER first. A nonzero return consumes the message;
    // otherwise the kit handles it too.
    if (uMsg == WM_COMMAND || uMsg == WM_TIMER) {
      if (m_proc(m_hWnd, uMsg, wParam, lParam)) return 0;
    }
    // The procedure hears WM_DESTROY before the dialog leaves the map, so EndDialog still finds it
    // during that call.
    if (uMsg == WM_DESTROY && m_bBuilt) {
      m_proc(m_hWnd, WM_DESTROY, 0, 0);
      Dialogs().erase(m_hWnd);
    }
    return CKitDialog::HandleMessage(uMsg, wParam, lParam);
  }

 private:
  // Depth first, each item control gets a hidden, zero-sized child window whose id is the item id.
  // With duplicate ids, GetDlgItem returns the first child in window order.
  void CreateItems(CControlUI* c) {
    if (!c) return;
    int id = ItemId(c);
    if (id >= 0) {
      HWND item = CreateWindowExW(0, kItemClass, L"", WS_CHILD, 0, 0, 0, 0, m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), CPaintManagerUI::GetInstance(),
                                  nullptr);
      if (item) SetWindowLongPtrW(item, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    }
    if (auto* box = dynamic_cast<CContainerUI*>(c))
      for (int i = 0; i < box->GetCount(); ++i) CreateItems(box->GetItemAt(i));
  }

  void Command(int id, WORD code) {
    m_proc(m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(m_hWnd, id)));
    // A dialog ended inside a nested loop of the procedure (a message box) may be gone already; the
    // dialog's own loop looks at the window only after a message, so one follows.
    if (m_ended) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  }

  // Return does nothing unless an IDOK item exists and is enabled.
  void DefaultButton() {
    HWND ok = GetDlgItem(m_hWnd, IDOK);
    if (ok && IsWindowEnabled(ok)) Command(IDOK, BN_CLICKED);
  }

  DLGPROC m_proc;
  LPARAM m_param;
  // Set only by End. HandleMessage uses it to tell a requested close from the window's own close.
  bool m_ended = false;
  INT_PTR m_result = 0;
};

CTemplateDialog* DialogOf(HWND hwnd) {
  auto it = Dialogs().find(hwnd);
  return it == Dialogs().end() ? nullptr : it->second;
}

}  // namespace
}  // namespace DuiLib

// The resource's bytes are read as UTF-8 skin text. Failure to find or load the resource, a null
// procedure, failed class registration or an unbuilt skin all give -1.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  using namespace DuiLib;
  HRSRC res = FindResourceW(instance, templateName, RT_DIALOG);
  HGLOBAL data = res ? LoadResource(instance, res) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  if (!bytes || !proc || !CTemplateDialog::RegisterClasses()) return -1;
  // The size comes from SizeofResource, since the resource data has no terminator.
  std::wstring skin = FromUtf8(std::string(bytes, SizeofResource(instance, res)));
  CTemplateDialog dialog(CDuiString(skin.c_str()), proc, param);
  // Run's own return value is not used; Result gives the value passed to EndDialog, or IDCANCEL.
  dialog.Run(owner, L"");
  return dialog.Built() ? dialog.Result() : -1;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  DuiLib::CTemplateDialog* d = DuiLib::DialogOf(dialog);
  if (!d) return FALSE;
  d->End(result);
  return TRUE;
}

// Searches only direct children of the dialog, comparing window ids; the first match wins.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowLongPtrW(c, GWLP_ID) == id) return c;
  return nullptr;
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

// The text is converted to UTF-8 and cut to maxCount - 1 bytes. The buffer is emptied first, so a
// missing item leaves an empty string.
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
  HWND item = GetDlgItem(dialog, id);
  if (!text || maxCount <= 0) return 0;
  text[0] = 0;
  if (!item) return 0;
  // Room for the terminator. The resize below trims the string to what was actually copied.
  std::wstring wide(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  GetWindowTextW(item, wide.data(), static_cast<int>(wide.size()));
  wide.resize(std::wcslen(wide.c_str()));
  std::string narrow = DuiLib::ToUtf8(wide.c_str());
  size_t n = std::min(narrow.size(), static_cast<size_t>(maxCount) - 1);
  std::memcpy(text, narrow.data(), n);
  text[n] = 0;
  // Both temporary copies of the text are zeroed before they are freed.
  std::fill(narrow.begin(), narrow.end(), '\0');
  std::fill(wide.begin(), wide.end(), L'\0');
  return static_cast<UINT>(n);
}

// Returns 0 when no item has that id.
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wParam, lParam) : 0;
}
