// Kit windows on the layer's windows: message box results per type and under a quit message, the menu's
// modal loop, a window destroyed inside a nested loop.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "UIDialogs.h"
#include "prefix_fixture.h"
#include "UIMenu.h"
#include "kit_support.h"

using namespace DuiLib;

namespace {

// A hidden window whose timer drives the modal loop under test, one step per tick.
class Driver : public CWindowWnd {
 public:
  // step returns true when it is done; after maxTicks the open kit windows are closed.
  explicit Driver(std::function<bool()> step, int maxTicks = 500) : m_step(std::move(step)), m_left(maxTicks) {
    // A 10x10 popup without WS_VISIBLE stays hidden. Its timer 1 fires every 20 ms in whichever
    // loop the thread is running, so the step also runs inside the modal loop of the box or menu
    // under test.
    Create(nullptr, L"driver", WS_POPUP, 0, 0, 0, 10, 10);
    ::SetTimer(m_hWnd, 1, 20, nullptr);
  }
  // Destroying the window also removes its timer, so no step runs after the Driver's scope ends,
  // even one that never returned true.
  ~Driver() override {
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  }
  // Set when the step was still pending after maxTicks: about 10 s at the default 500 ticks of 20
  // ms.
  bool timedOut = false;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"KitTestDriver"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Every other message gets the base window's handling.
    if (uMsg != WM_TIMER) return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    if (m_step && m_step()) m_step = nullptr;
    // m_left counts down only while a step is pending. On time-out every open kit dialog is asked
    // to close and the current menu is chosen with "timeout". The blocking call then returns, so
    // the test fails on its checks instead of hanging.
    if (m_step && --m_left <= 0) {
      timedOut = true;
      m_step = nullptr;
      for (auto* d : CKitDialog::Open()) ::PostMessageW(d->GetHWND(), WM_CLOSE, 0, 0);
      if (CMenuWnd* m = CMenuWnd::Current()) m->Choose(L"timeout");
    }
    return 0;
  }

 private:
  std::function<bool()> m_step;
  int m_left;
};

}  // namespace

TEST(KitWindows, MessageBoxAnswersPerType) {
  // expected is the value the call must return. labels are the texts of mb_button0..2 in order,
  // and focused is the control holding focus when the box first appears.
  struct Case {
    UINT type;
    std::vector<std::wstring> labels;
    const wchar_t* focused;
    std::vector<std::wstring> actions;  // "esc", "enter" or a button name
    int expected;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, {L"确定"}, L"mb_button0", {L"mb_button0"}, IDOK},
      {MB_OK, {L"确定"}, L"mb_button0", {L"esc"}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {L"确定", L"取消"}, L"mb_button1", {L"enter"}, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {L"是", L"否"}, L"mb_button0", {L"esc", L"mb_button1"}, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, {L"是", L"否"}, L"mb_button0", {L"enter"}, IDYES},
      {MB_YESNOCANCEL | MB_ICONWARNING, {L"是", L"否", L"取消"}, L"mb_button0", {L"esc"}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {L"中止", L"重试", L"忽略"}, L"mb_button2", {L"enter"}, IDIGNORE},
      {MB_RETRYCANCEL | MB_ICONERROR, {L"重试", L"取消"}, L"mb_button0", {L"mb_button0"}, IDRETRY},
  };
  // MB_YESNO with MB_DEFBUTTON3 names a third default button the box does not have; the case
  // expects focus on mb_button0 and Enter to give IDYES. In the first MB_YESNO case Escape must
  // not close the box, or the second action would never run and the driver would time out.
  for (const auto& c : cases) {
    std::vector<std::wstring> labels;
    std::wstring focused;
    size_t next = 0;
    Driver driver([&]() {
      // Nothing to do until the box is open; returning false waits for the next tick.
      if (CKitDialog::Open().empty()) return false;
      CPaintManagerUI& pm = CKitDialog::Open().back()->GetManager();
      HWND box = pm.GetPaintWindow();
      // Labels and focus are read on the first tick that sees the box, before any action changes
      // focus.
      if (labels.empty()) {
        for (int i = 0; i < 3; ++i) {
          CDuiString name;
          name.Format(L"mb_button%d", i);
          if (CControlUI* b = pm.FindControl(name)) labels.push_back(b->GetText().str());
        }
        focused = pm.GetFocus() ? pm.GetFocus()->GetName().str() : L"";
      }
      // One action per tick, so each posted key is handled by the box's loop before the next one
      // is sent.
      if (next >= c.actions.size()) return true;
      const std::wstring& a = c.actions[next++];
      if (a == L"esc") ::PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
      else if (a == L"enter") ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
      else if (CControlUI* b = pm.FindControl(a.c_str())) b->Activate();
      return next >= c.actions.size();
    });
    // Blocks in the box's own loop, which also dispatches the driver's ticks.
    int result = MessageBoxW(nullptr, L"检测有新版本，是否更新？", L"提示", c.type);
    EXPECT_FALSE(driver.timedOut) << c.type;
    EXPECT_EQ(result, c.expected) << c.type;
    EXPECT_EQ(labels, c.labels) << c.type;
    EXPECT_EQ(focused, c.focused) << c.type;
    // The box has left the open list once the call returns.
    EXPECT_TRUE(CKitDialog::Open().empty());
  }
}

// A quit message ends an open box with 0 and takes its window; it stays pending, so that every later box of
// the thread ends at once as well, and the thread's own loop still ends on it.
TEST(KitWindows, QuitMessageEndsTheBoxesOfItsThread) {
  HWND box = nullptr;
  Driver driver([&]() {
    if (CKitDialog::Open().empty()) return false;
    box = CKitDialog::Open().back()->GetHWND();
    // Posted from inside the box's loop, so the box is the first to see the quit.
    PostQuitMessage(7);
    return true;
  });
  // The box ends with 0, not with any button's id.
  EXPECT_EQ(MessageBoxW(nullptr, L"Param is empty", L"STOP", MB_ICONERROR), 0);
  EXPECT_FALSE(driver.timedOut);
  ASSERT_NE(box, nullptr);
  // The quit also destroyed the box's window.
  EXPECT_FALSE(IsWindow(box));
  // The driver's step is already done, so only the still-pending quit can end this second box.
  EXPECT_EQ(MessageBoxW(nullptr, L"Param is empty", L"STOP", MB_ICONERROR), 0);
  EXPECT_TRUE(CKitDialog::Open().empty());
  MSG msg{};
  // GetMessageW returns FALSE when it retrieves WM_QUIT and puts the exit code in wParam. It also
  // removes the quit, so later boxes on this thread are no longer cut short.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 7u);
}

namespace {

// A tray menu with two commands, show and exit, separated by a static row. Both items name their
// label menu_label, so the tests find items by the item names.
const wchar_t* kMenuSkin =
    L"<Window><MenuContainer childpadding=\"0\">"
    L"<TrayMenu name=\"taskbarmenu\" width=\"135\" height=\"65\" major=\"true\" bkcolor=\"#FFFFFFFF\">"
    L"<MenuItem name=\"item_show\" command=\"show\" height=\"28\" padding=\"1,0,1,0\">"
    L"<Control width=\"48\"/><Label name=\"menu_label\" text=\"显示\"/></MenuItem>"
    L"<StaticMenuItem height=\"9\"><Control/><Control height=\"1\" bkcolor=\"#ffcdcdcc\"/><Control/></StaticMenuItem>"
    L"<MenuItem name=\"item_exit\" command=\"exit\" height=\"28\" padding=\"1,0,1,0\">"
    L"<Control width=\"48\"/><Label name=\"menu_label\" text=\"退出\"/></MenuItem>"
    L"</TrayMenu></MenuContainer></Window>";

// Logs each highlight as + and each unhighlight as -, followed by the item name, in call order,
// while setting the hover colours itself.
class RecordingMenu : public CMenuUI {
 public:
  // Null means no logging; TestMenu points it at its own vector.
  std::vector<std::wstring>* log = nullptr;
  void HighlightItem(CControlUI* pItem) override {
    pItem->SetBkColor(0xFFB8B8B8);
    if (log) log->push_back(L"+" + pItem->GetName().str());
  }
  void UnhighlightItem(CControlUI* pItem) override {
    pItem->SetBkColor(0x00FFFFFF);
    if (log) log->push_back(L"-" + pItem->GetName().str());
  }
};

class TestMenu : public CDuiMenu {
 public:
  TestMenu() : CDuiMenu(kMenuSkin) {}
  std::vector<std::wstring> log;
  // The factory hook swaps the TrayMenu element for a RecordingMenu wired to this menu's log;
  // every other class gets the default.
  CControlUI* CreateControl(LPCTSTR pstrClass) override {
    if (std::wcscmp(pstrClass, L"TrayMenu") == 0) {
      auto* m = new RecordingMenu;
      m->log = &log;
      return m;
    }
    return CDuiMenu::CreateControl(pstrClass);
  }
};

// The centre of r, packed into the lParam of a mouse message. For 1,10,135,38 that is x 68, y 24.
LPARAM At(const RECT& r) { return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

}  // namespace

TEST(KitWindows, MenuReturnsTheClickedCommand) {
  TestMenu menu;
  int phase = 0;
  Driver driver([&]() {
    CMenuWnd* m = CMenuWnd::Current();
    if (!m) return false;
    CControlUI* show = m->GetManager().FindControl(L"item_show");
    CControlUI* exit = m->GetManager().FindControl(L"item_exit");
    // Items that exist but have a zero bottom have not been laid out yet, and a point taken from
    // them would miss.
    if (!show || !exit || show->GetPos().bottom == 0) return false;  // not laid out yet
    HWND hwnd = m->GetManager().GetPaintWindow();
    // The first tick only hovers over show and returns, so its highlight is handled before the
    // pointer moves on. The second tick moves to exit and clicks it, with the three posts queued
    // in order.
    if (phase++ == 0) {
      ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, At(show->GetPos()));
      return false;
    }
    ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, At(exit->GetPos()));
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(exit->GetPos()));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, At(exit->GetPos()));
    return true;
  });
  // Returns the command of the chosen item, not its name.
  CDuiString chosen = menu.TrackPopupMenu(nullptr, POINT{100, 100});
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(chosen.str(), L"exit");
  // Leaving show unhighlights it before exit is highlighted, and the click adds no entry.
  std::vector<std::wstring> expected{L"+item_show", L"-item_show", L"+item_exit"};
  EXPECT_EQ(menu.log, expected);
  // No menu remains current after the call returns.
  EXPECT_EQ(CMenuWnd::Current(), nullptr);
}

TEST(KitWindows, MenuDismissedWithEscapeReturnsNull) {
  TestMenu menu;
  Driver driver([&]() {
    CMenuWnd* m = CMenuWnd::Current();
    if (!m) return false;
    ::PostMessageW(m->GetManager().GetPaintWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
    return true;
  });
  // Escape dismisses the menu and yields the string null.
  EXPECT_EQ(menu.TrackPopupMenu(nullptr, POINT{10, 10}).str(), L"null");
  EXPECT_FALSE(driver.timedOut);
}

namespace {

// Types a path into the open file dialog and presses its OK button; answers a question box with `answer`.
std::function<bool()> ChooseFile(const std::wstring& path, const wchar_t* answer, std::vector<std::wstring>* boxes) {
  // The lambda is not mutable, so a captured bool would be read-only. The shared flag survives
  // copies of the std::function and records that the path was already submitted.
  auto typed = std::make_shared<bool>(false);
  return [=]() {
    if (CKitDialog::Open().empty()) return false;
    CPaintManagerUI& pm = CKitDialog::Open().back()->GetManager();
    // A box over the dialog is answered and the step goes on, so the dialog itself is handled on a
    // later tick. An answer of no picks mb_button1; anything else picks mb_button0.
    if (CControlUI* b = pm.FindControl(L"mb_button0")) {  // a message box over the dialog
      boxes->push_back(pm.FindControl(L"mb_text")->GetText().str());
      CDuiString name = answer && std::wcscmp(answer, L"no") == 0 ? L"mb_button1" : L"mb_button0";
      if (CControlUI* pick = pm.FindControl(name)) pick->Activate();
      else b->Activate();
      return false;
    }
    auto* edit = static_cast<CEditUI*>(pm.FindControl(L"fd_path"));
    if (!edit) return false;
    // The path was submitted on an earlier tick and the dialog is still there, so it was refused;
    // cancelling ends the call.
    if (*typed) {
      ::PostMessageW(pm.GetPaintWindow(), WM_CLOSE, IDCANCEL, 0);  // still open: give up
      return true;
    }
    edit->SetText(path.c_str());
    pm.FindControl(L"fd_ok")->Activate();
    *typed = true;
    return false;
  };
}

}  // namespace

TEST(KitWindows, OpenAndSaveDialogsHonourTheirFlags) {
  // Creates the file on the host under the prefix's drive_c folder, which the test expects the
  // dialog to see as C:\docs\a.pdf.
  std::string folder = tavrin::test::Prefix() + "/drive_c/docs";
  std::system(("mkdir -p '" + folder + "' && echo x > '" + folder + "/a.pdf'").c_str());
  const std::wstring existing = L"C:\\docs\\a.pdf";

  wchar_t file[2048] = L"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  // A double-null-terminated list of description and pattern pairs.
  ofn.lpstrFilter = L"PDF Files(*.pdf)\0*.pdf\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 2048;
  ofn.lpstrTitle = L"请选择PDF签章文件";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  std::vector<std::wstring> boxes;
  {
    // On success the step never returns true. The dialog closes, the call returns, and the
    // Driver's scope ends before its ticks run out.
    Driver d(ChooseFile(existing, nullptr, &boxes));
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
  }
  EXPECT_EQ(std::wstring(file), existing);
  EXPECT_EQ(ofn.nFileOffset, 8);
  EXPECT_EQ(ofn.nFilterIndex, 1u);
  EXPECT_TRUE(boxes.empty());

  // A missing file is refused with a box; the dialog stays open and is then cancelled.
  file[0] = 0;
  {
    Driver d(ChooseFile(L"C:\\docs\\missing.pdf", nullptr, &boxes));
    // OFN_FILEMUSTEXIST refuses the name with a box, and ChooseFile cancels on its next tick.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
  }
  EXPECT_EQ(boxes.size(), 1u);
  // Cancelling is not an error, so the extended error is 0.
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // Too small a buffer: failure with FNERR_BUFFERTOOSMALL and the needed size.
  wchar_t small[8] = L"";
  ofn.lpstrFile = small;
  ofn.nMaxFile = 8;
  {
    Driver d(ChooseFile(existing, nullptr, &boxes));
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
  }
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The first character holds the needed length: the 13 characters of C:\docs\a.pdf plus the
  // terminator, 14, more than the 8 offered.
  EXPECT_EQ(static_cast<size_t>(small[0]), existing.size() + 1);

  // A buffer filled to nMaxFile without a terminator: only those characters are the initial name.
  std::unique_ptr<wchar_t[]> full(new wchar_t[4]{L'a', L'b', L'c', L'd'});
  ofn.lpstrFile = full.get();
  // nMaxFile 4 bounds the read, so the four letters are taken whole and nothing past them.
  ofn.nMaxFile = 4;
  std::wstring initial;
  {
    // Reads the initial name shown, then cancels.
    Driver d([&]() {
      if (CKitDialog::Open().empty()) return false;
      CPaintManagerUI& pm = CKitDialog::Open().back()->GetManager();
      initial = pm.FindControl(L"fd_path")->GetText().str();
      ::PostMessageW(pm.GetPaintWindow(), WM_CLOSE, IDCANCEL, 0);
      return true;
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
  }
  EXPECT_EQ(initial, L"abcd");

  // Save: the default extension is added; an existing file asks before it is replaced.
  boxes.clear();
  ofn.lpstrFile = file;
  ofn.nMaxFile = 2048;
  ofn.lpstrDefExt = L"pdf";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  {
    // The default extension turns C:\docs\a into C:\docs\a.pdf, the file made above, so
    // OFN_OVERWRITEPROMPT asks and yes accepts.
    Driver d(ChooseFile(L"C:\\docs\\a", L"yes", &boxes));
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
  }
  EXPECT_EQ(std::wstring(file), existing);
  // boxes was cleared before the save, so this one box is the replace question.
  EXPECT_EQ(boxes.size(), 1u);
  {
    Driver d(ChooseFile(L"C:\\nowhere\\b.pdf", nullptr, &boxes));
    EXPECT_FALSE(GetSaveFileNameW(&ofn));  // the folder must exist
  }
  // The missing folder was refused with a box before ChooseFile cancelled.
  EXPECT_EQ(boxes.size(), 2u);
}

// The list stretches down to the row of the filters, or with a single filter (no row) to "文件名：".
TEST(KitWindows, FileDialogRowsFollowTheList) {
  struct Case {
    const char* what;
    const wchar_t* filter;
    bool save;
    int gap;  // between the list's bottom and the file-name row
  } cases[] = {
      {"one filter, open", L"PDF Files(*.pdf)\0*.pdf\0", false, 0},
      {"two filters, save", L"Text Files(*.txt)\0*.txt\0All Files\0*.*\0", true, 30},
  };
  for (const Case& c : cases) {
    wchar_t file[2048] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = c.filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 2048;
    RECT list{}, name{};
    // Forces layout, reads the rectangles, then cancels; the file-name row is the parent of
    // fd_path.
    Driver d([&]() {
      if (CKitDialog::Open().empty()) return false;
      CPaintManagerUI& pm = CKitDialog::Open().back()->GetManager();
      pm.LayoutIfNeeded();
      CControlUI* edit = pm.FindControl(L"fd_path");
      CControlUI* rows = pm.FindControl(L"fd_list");
      if (edit && rows) {
        list = rows->GetPos();
        name = edit->GetParent()->GetPos();
      }
      ::PostMessageW(pm.GetPaintWindow(), WM_CLOSE, IDCANCEL, 0);
      return true;
    });
    EXPECT_FALSE(c.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn)) << c.what;
    EXPECT_FALSE(d.timedOut) << c.what;
    EXPECT_GT(list.bottom - list.top, 100) << c.what;
    EXPECT_EQ(name.top - list.bottom, c.gap) << c.what;
  }
}

namespace {

// A WindowImplBase whose skin is inline: it counts kit timer ticks and closes itself after two.
class TimerWnd : public WindowImplBase {
 public:
  // Notification types in arrival order, with timeout added if the guard timer fires.
  std::vector<std::wstring> seen;
  // Hit-test results taken at window init, one for a point over the title and one over the close
  // button.
  LRESULT hitCaption = 0, hitButton = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"KitTestTimerWnd"; }
  // An empty folder, with markup returned as the skin file, makes the skin inline.
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"200,100\" caption=\"0,0,0,30\"><VerticalLayout name=\"root\">"
           L"<HorizontalLayout height=\"30\"><Label name=\"title\"/><Button name=\"close\" width=\"30\"/>"
           L"</HorizontalLayout><Label name=\"ticker\"/></VerticalLayout></Window>";
  }
  // Timer 99 at 10 s ends the test if the kit timer never closes the window; it is handled in
  // HandleCustomMessage below.
  void InitWindow() override { ::SetTimer(m_hWnd, 99, 10000, nullptr); }  // a bound on the test
  // Posting the quit ends the test's MessageLoop once the window is gone.
  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    PostQuitMessage(0);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) override {
    // Recording timeout makes seen differ from the expected list, so the guard firing fails the
    // test.
    if (uMsg == WM_TIMER && wParam == 99) {
      seen.push_back(L"timeout");
      Close(0);
      bHandled = TRUE;
    }
    return 0;
  }

 public:
  void Notify(TNotifyUI& msg) override {
    // The type is recorded before it is handled, so on the second kit tick the count already
    // includes that tick and equals 2.
    seen.push_back(msg.sType.str());
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
      RECT rc{};
      GetWindowRect(m_hWnd, &rc);
      // x 40 lies over the title, inside the 30-pixel caption band. x 185 lies over the close
      // button, which fills 170..200 of the 200-pixel row. The test expects the button to answer
      // HTCLIENT although it is in the caption band.
      hitCaption = ::SendMessageW(m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 40, rc.top + 10));
      hitButton = ::SendMessageW(m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 185, rc.top + 10));
      // Kit timer 7 every 10 ms, delivered for the ticker label as timer notifications.
      m_PaintManager.SetTimer(m_PaintManager.FindControl(L"ticker"), 7, 10);
    } else if (msg.sType == DUI_MSGTYPE_TIMER && msg.wParam == 7 &&
               std::count(seen.begin(), seen.end(), std::wstring(DUI_MSGTYPE_TIMER)) == 2) {
      m_PaintManager.KillTimer(msg.pSender, 7);
      // Close(1) ends the window, and OnFinalMessage then posts the quit.
      Close(1);
    }
  }
};

}  // namespace

TEST(KitWindows, WindowImplBaseLoadsItsSkinAndServesKitTimers) {
  TimerWnd wnd;
  ASSERT_NE(wnd.Create(nullptr, L"timer", WS_POPUP | WS_VISIBLE, 0), nullptr);
  // Runs until the quit posted in OnFinalMessage.
  CPaintManagerUI::MessageLoop();
  std::vector<std::wstring> expected{L"windowinit", L"timer", L"timer"};
  EXPECT_EQ(wnd.seen, expected);
  EXPECT_EQ(wnd.hitCaption, HTCAPTION);
  EXPECT_EQ(wnd.hitButton, HTCLIENT);
}

namespace {

// A window deleted by its OnFinalMessage whose handler of kNest runs a loop in which the window is closed
// (a message box's loop, say), and then still uses the object, as the frames of a click do.
class SelfDeleting : public CWindowWnd {
 public:
  static constexpr UINT kNest = WM_USER + 1;
  explicit SelfDeleting(std::vector<std::string>& log) : m_log(log) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"KitTestSelfDeleting"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg != kNest) return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    // The loop tests this saved handle, while m_hWnd is read again afterwards to see whether it
    // was cleared.
    HWND hwnd = m_hWnd;
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    MSG msg;
    while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // Touches the object after its window died inside the loop. The test expects m_hWnd cleared
    // but the object still alive, with final logged only after this handler returns.
    m_log.push_back(m_hWnd ? "loop ended, window kept" : "loop ended, window gone");
    return 0;
  }
  // Logs before deleting, since m_log is a member and unusable after delete this.
  void OnFinalMessage(HWND) override {
    m_log.push_back("final");
    delete this;
  }

 private:
  // Refers to the caller's vector, which must outlive every instance.
  std::vector<std::string>& m_log;
};

}  // namespace

TEST(KitWindows, WindowDestroyedInANestedLoopIsDeletedAfterItsOuterFrame) {
  std::vector<std::string> log;
  auto* wnd = new SelfDeleting(log);
  HWND hwnd = wnd->Create(nullptr, L"nested", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  ::SendMessageW(hwnd, SelfDeleting::kNest, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // The order proves the delete waited until the handler's frame had returned.
  EXPECT_EQ(log, (std::vector<std::string>{"loop ended, window gone", "final"}));

  // Destroyed outside any of its frames, the object goes at once.
  log.clear();
  wnd = new SelfDeleting(log);
  hwnd = wnd->Create(nullptr, L"plain", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  // No handler frame of the window is running, so OnFinalMessage deletes the object during this
  // call.
  DestroyWindow(hwnd);
  EXPECT_EQ(log, std::vector<std::string>{"final"});
}
