// The control-level automation verbs (see layer/automation.h), served on the window's own thread.
#include <cwchar>
#include <string>
#include <vector>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIDialogs.h"
#include "UIEdit.h"
#include "UIList.h"
#include "UIManager.h"
#include "UIMenu.h"
#include "UIProgress.h"
#include "UIUtil.h"
#include "layer/automation.h"

namespace DuiLib {
namespace {

std::vector<CPaintManagerUI*> Candidates(HWND hwnd) {
  std::vector<CPaintManagerUI*> out;
  if (CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd)) out.push_back(pm);
  if (CMenuWnd* menu = CMenuWnd::Current()) out.push_back(&menu->GetManager());
  const auto& open = CKitDialog::Open();
  for (auto it = open.rbegin(); it != open.rend(); ++it) out.push_back(&(*it)->GetManager());
  return out;
}

// One step of a control argument: a name, or "@" and a class as GetClass gives it; "#n" picks the n-th match
// (from 0) in tree order among the descendants of the step before (of the window, the root too, for the first).
struct Step {
  std::wstring key;
  bool byClass = false;
  int index = 0;
  CControlUI* scope = nullptr;
};

bool ParseStep(const std::wstring& text, Step& step) {
  step.key = text;
  size_t hash = text.rfind(L'#');
  if (hash != std::wstring::npos) {
    std::wstring digits = text.substr(hash + 1);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
      return false;
    step.index = std::stoi(digits);
    step.key.resize(hash);
  }
  step.byClass = !step.key.empty() && step.key[0] == L'@';
  if (step.byClass) step.key.erase(0, 1);
  return !step.key.empty();
}

CControlUI* MatchStep(CControlUI* c, LPVOID data) {
  auto* step = static_cast<Step*>(data);
  if (c == step->scope || (step->byClass ? step->key != c->GetClass() : step->key != c->GetName().str())) return nullptr;
  return step->index-- == 0 ? c : nullptr;
}

// The control an argument names: "name", "name#2", "list/@ListContainerElementUI#1/button" (see uictl --help).
CControlUI* Find(HWND hwnd, const std::wstring& selector) {
  std::vector<Step> steps;
  for (size_t start = 0;;) {
    size_t slash = selector.find(L'/', start);
    Step step;
    if (!ParseStep(selector.substr(start, slash == std::wstring::npos ? slash : slash - start), step)) return nullptr;
    steps.push_back(step);
    if (slash == std::wstring::npos) break;
    start = slash + 1;
  }
  for (auto* pm : Candidates(hwnd)) {
    CControlUI* c = pm->GetRoot();
    for (size_t i = 0; c && i < steps.size(); ++i) {
      Step step = steps[i];
      step.scope = i ? c : nullptr;
      c = c->FindControl(MatchStep, &step, UIFIND_ALL | UIFIND_ME_FIRST);
    }
    if (c) return c;
  }
  return nullptr;
}

// A password field's text never leaves the process, as the platform refuses it to other processes.
bool IsPasswordField(CControlUI* c) {
  auto* edit = dynamic_cast<CEditUI*>(c);
  return edit && edit->IsPasswordMode();
}

// The texts of a row: its own text, or the texts of its descendants joined by blanks; password fields
// count as empty.
std::wstring RowText(CControlUI* c) {
  if (IsPasswordField(c)) return std::wstring();
  std::wstring own = c->GetText().str();
  if (!own.empty()) return own;
  std::wstring joined;
  if (auto* box = dynamic_cast<CContainerUI*>(c)) {
    for (int i = 0; i < box->GetCount(); ++i) {
      std::wstring t = RowText(box->GetItemAt(i));
      if (t.empty()) continue;
      if (!joined.empty()) joined += L' ';
      joined += t;
    }
  }
  return joined;
}

CButtonUI* FindButton(CControlUI* c, const std::wstring& key, long id) {
  if (!c || !c->IsVisible()) return nullptr;
  if (auto* b = dynamic_cast<CButtonUI*>(c)) {
    if (c->IsEnabled() && (b->GetText().str() == key || b->GetName().str() == key ||
                           (id > 0 && b->GetTag() == static_cast<UINT_PTR>(id))))
      return b;
  }
  if (auto* box = dynamic_cast<CContainerUI*>(c)) {
    for (int i = 0; i < box->GetCount(); ++i)
      if (CButtonUI* b = FindButton(box->GetItemAt(i), key, id)) return b;
  }
  return nullptr;
}

// What the manager delivers for a mouse click on a row: focus, the button going down (the row is selected)
// and up (a tree node opens or closes, the owner hears "itemclick"), at the row's centre. The up goes only
// to the row that had the down: a handler of the down may have rebuilt the list.
void ClickRow(HWND hwnd, const std::wstring& name, CControlUI* row) {
  row->SetFocus();
  for (int type : {UIEVENT_BUTTONDOWN, UIEVENT_BUTTONUP}) {
    if (Find(hwnd, name) != row || !row->IsVisible() || !row->IsEnabled()) return;
    RECT r = row->GetPos();
    TEventUI e;
    e.Type = type;
    e.pSender = row;
    e.ptMouse = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    e.dwTimestamp = GetTickCount();
    row->Event(e);
  }
}

// The click happens after the reply, so that a click whose handler runs a modal loop answers at once; the
// control is looked up again then, since it may be gone.
bool Click(HWND hwnd, CControlUI* c, const std::wstring& name, std::string& reply) {
  if (!c->IsVisible() || !c->IsEnabled()) {
    reply = "control is hidden or disabled";
    return false;
  }
  if (!dynamic_cast<CButtonUI*>(c) && !dynamic_cast<CListContainerElementUI*>(c)) {
    reply = "control cannot be clicked";
    return false;
  }
  layer::DeferAfterReply([hwnd, name] {
    CControlUI* c = Find(hwnd, name);
    if (!c || !c->IsVisible() || !c->IsEnabled()) return;
    if (dynamic_cast<CButtonUI*>(c)) c->Activate();
    else ClickRow(hwnd, name, c);
  });
  return true;
}

bool Serve(HWND hwnd, const std::vector<std::string>& req, std::string& reply) {
  reply.clear();
  if (req.empty()) { reply = "empty request"; return false; }
  const std::string& verb = req[0];
  std::wstring arg = req.size() > 1 ? FromUtf8(req[1]) : std::wstring();
  if (verb == "menu") {
    CMenuWnd* menu = CMenuWnd::Current();
    if (!menu) { reply = "no open menu"; return false; }
    struct Walk {
      static CMenuElementUI* Find(CControlUI* c, const std::wstring& cmd) {
        if (auto* e = dynamic_cast<CMenuElementUI*>(c)) if (!e->IsStatic() && e->GetCommand().str() == cmd) return e;
        if (auto* box = dynamic_cast<CContainerUI*>(c))
          for (int i = 0; i < box->GetCount(); ++i)
            if (CMenuElementUI* e = Find(box->GetItemAt(i), cmd)) return e;
        return nullptr;
      }
    };
    if (!Walk::Find(menu->GetManager().GetRoot(), arg)) { reply = "no such menu command"; return false; }
    menu->Choose(arg.c_str());
    return true;
  }
  if (verb == "button") {
    wchar_t* end = nullptr;
    long id = std::wcstol(arg.c_str(), &end, 10);
    if (end && *end) id = 0;
    for (auto* pm : Candidates(hwnd)) {
      if (CButtonUI* b = FindButton(pm->GetRoot(), arg, id)) {
        b->Activate();
        return true;
      }
    }
    reply = "no such button";
    return false;
  }
  if (req.size() < 2) { reply = "missing control name"; return false; }
  CControlUI* c = Find(hwnd, arg);
  if (!c) { reply = "no such control"; return false; }
  if (verb == "find") {
    RECT r = c->GetPos();
    reply = std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
            std::to_string(r.bottom - r.top) + " " + (c->IsVisible() ? "1" : "0") + " " +
            (c->IsEnabled() ? "1" : "0");
    return true;
  }
  if (verb == "text") {
    if (IsPasswordField(c)) {
      reply = "the text of a password field is not given out";
      return false;
    }
    reply = ToUtf8(c->GetText());
    return true;
  }
  if (verb == "state") {
    bool selected = false, checked = false;
    if (auto* o = dynamic_cast<COptionUI*>(c)) selected = o->IsSelected();
    if (auto* k = dynamic_cast<CCheckBoxUI*>(c)) checked = k->GetCheck();
    if (auto* row = dynamic_cast<CListContainerElementUI*>(c)) selected = row->IsSelected();
    reply = std::string("visible=") + (c->IsVisible() ? "1" : "0") + " enabled=" + (c->IsEnabled() ? "1" : "0") +
            " selected=" + (selected ? "1" : "0") + " checked=" + (checked ? "1" : "0");
    return true;
  }
  if (verb == "look") {
    auto* gif = dynamic_cast<CGifAnimUI*>(c);
    reply = std::string("playing=") + (gif && gif->IsPlaying() ? "1" : "0") + "\nbkimage=" + ToUtf8(c->GetBkImage()) +
            "\ntooltip=" + ToUtf8(c->GetToolTip().GetData());
    return true;
  }
  if (verb == "click") return Click(hwnd, c, arg, reply);
  if (verb == "select") {
    int index = req.size() > 2 ? std::atoi(req[2].c_str()) : -1;
    if (auto* list = dynamic_cast<CListUI*>(c)) {
      if (list->SelectItem(index, false) && index >= 0) return true;
    } else if (auto* tab = dynamic_cast<CTabLayoutUI*>(c)) {
      if (tab->SelectItem(index)) return true;
    } else if (auto* o = dynamic_cast<COptionUI*>(c)) {
      if (o->IsEnabled()) { o->Selected(true); return true; }
    }
    reply = "cannot select";
    return false;
  }
  if (verb == "type") {
    auto* edit = dynamic_cast<CEditUI*>(c);
    if (!edit || !edit->IsEnabled() || edit->IsReadOnly()) { reply = "no editable field"; return false; }
    std::wstring text;
    for (size_t i = 2; i < req.size(); ++i) text += (i > 2 ? L" " : L"") + FromUtf8(req[i]);
    edit->SetText(L"");
    edit->InsertText(text.c_str());
    return true;
  }
  if (verb == "list") {
    auto* box = dynamic_cast<CContainerUI*>(c);
    if (!box) { reply = "not a container"; return false; }
    for (int i = 0; i < box->GetCount(); ++i) {
      if (i) reply += "\n";
      reply += ToUtf8(RowText(box->GetItemAt(i)).c_str());
    }
    return true;
  }
  reply = "unknown verb " + verb;
  return false;
}

}  // namespace

void InstallAutomation() {
  static bool installed = [] {
    layer::SetAutomationHandler(Serve);
    return true;
  }();
  (void)installed;
}

}  // namespace DuiLib
