// kitdemo: a small kit window for the end-to-end test. Usage: kitdemo <skin folder>
#include <cstdio>
#include <string>

#include "UIlib.h"
#include "UIUtil.h"

using namespace DuiLib;

// These are private message numbers in the WM_APP range. The click handler posts them so that the
// dialogs open from the message loop.
const UINT WM_ASK = WM_APP + 10;
const UINT WM_OPEN = WM_APP + 11;

class CKitDemoWnd : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"KitDemo"; }
  // An empty folder makes the skin file load straight from the resource path that main sets.
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"kitdemo.xml"; }
  // Quitting here ends CPaintManagerUI::MessageLoop in main, which then deletes the window object.
  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    PostQuitMessage(0);
  }

 public:
  void Notify(TNotifyUI& msg) override {
    CControlUI* status = m_PaintManager.FindControl(L"status");
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK && name == L"btn_color") {
      // Opaque green in ARGB. The end-to-end test reads this same value back from the panel's
      // pixel.
      m_PaintManager.FindControl(L"panel")->SetBkColor(0xFF00FF00);
      status->SetText(L"green");
    } else if (msg.sType == DUI_MSGTYPE_CLICK && (name == L"btn_box" || name == L"btn_open")) {
      // The dialogs run their modal loops after the click has been delivered.
      ::PostMessageW(m_hWnd, name == L"btn_box" ? WM_ASK : WM_OPEN, 0, 0);
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
      // The sender's name makes the text, so a click on opt_b gives "selected opt_b".
      status->SetText(CDuiString(L"selected ") + name);
    }
  }

 protected:
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    CControlUI* status = m_PaintManager.FindControl(L"status");
    // Only WM_ASK and WM_OPEN are marked handled; every other message goes on to the base class.
    bHandled = uMsg == WM_ASK || uMsg == WM_OPEN;
    if (uMsg == WM_ASK) {
      // Returns IDYES (6) or IDNO (7), shown as "answer 6" or "answer 7".
      int answer = MessageBoxW(m_hWnd, L"要继续吗？", L"提问", MB_YESNO | MB_ICONQUESTION);
      CDuiString text;
      text.Format(L"answer %d", answer);
      status->SetText(text);
    } else if (uMsg == WM_OPEN) {
      wchar_t file[MAX_PATH] = L"";
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof(ofn);
      ofn.hwndOwner = m_hWnd;
      // Pairs of description and pattern. The literal's own terminator supplies the final NUL that
      // ends the list.
      ofn.lpstrFilter = L"PDF Files(*.pdf)\0*.pdf\0All Files\0*.*\0";
      ofn.nFilterIndex = 1;
      ofn.lpstrFile = file;
      ofn.nMaxFile = MAX_PATH;
      ofn.lpstrTitle = L"请选择文件";
      ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
      // A cancel or failure shows "cancel"; otherwise the status shows the chosen full path.
      status->SetText(GetOpenFileNameW(&ofn) ? file : L"cancel");
    }
    return 0;
  }
};

int main(int argc, char** argv) {
  // A usage error exits with 2, and a failure to create the window exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: kitdemo <skin folder>\n");
    return 2;
  }
  CPaintManagerUI::SetResourcePath(FromUtf8(argv[1]).c_str());
  auto* wnd = new CKitDemoWnd;
  if (!wnd->Create(nullptr, L"KitDemo", WS_POPUP | WS_VISIBLE, 0)) {
    std::fprintf(stderr, "kitdemo: cannot create the window\n");
    delete wnd;
    return 1;
  }
  wnd->CenterWindow();
  // Runs until OnFinalMessage posts the quit message.
  CPaintManagerUI::MessageLoop();
  delete wnd;
  return 0;
}
