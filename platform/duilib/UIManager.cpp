/*
 * Keeps one window's control tree and turns its Win32 messages into control events and
 * notifications. Each manager registers itself in a process-wide list, so FromWindow and the
 * static TranslateMessage can find the manager of a window and give its pre-filters the first look
 * at a message. MessageHandler lets filters claim a message, then sends paint, timer, mouse and
 * key input to the hit, hover, click or focus control. Asynchronous notifications and removed
 * controls are queued and flushed when a posted WM_DUI_ASYNC arrives. ReapObjects clears focus,
 * hover, click, timer and option-group records for controls that leave the tree.
 */
#include "UIManager.h"

#include <algorithm>
#include <cwchar>
#include <mutex>

#include "UIContainer.h"
#include "UIResource.h"
#include "layer/display.h"

namespace DuiLib {

namespace {

// The notifier and filter lists hold each listener once.
template <typename T>
bool AddOnce(std::vector<T*>& list, T* p) {
  // Both a null pointer and a pointer already in the list are refused with false, and the list is
  // left unchanged.
  if (!p || std::find(list.begin(), list.end(), p) != list.end()) return false;
  list.push_back(p);
  return true;
}

// Only the first match is erased, and an absent pointer gives false, so removing the same listener
// twice returns false the second time.
template <typename T>
bool RemoveOnce(std::vector<T*>& list, T* p) {
  auto it = std::find(list.begin(), list.end(), p);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// A private message posted to the paint window; MessageHandler answers it with FlushPending, which
// runs the queued notifications and deletes the controls waiting for cleanup.
const UINT WM_DUI_ASYNC = WM_APP + 1;

// Every constructed manager is listed here until its destructor runs; each read and write of
// g_managers happens under this mutex.
std::mutex g_managersLock;
std::vector<CPaintManagerUI*> g_managers;

// Returns every control it is handed, so the control FindControl yields depends only on the flags
// passed with it.
CControlUI* FindByPoint(CControlUI* p, LPVOID) { return p; }
// Exact comparison of the control's name with the wide string passed as data.
CControlUI* FindByName(CControlUI* p, LPVOID data) {
  return p->GetName() == static_cast<const wchar_t*>(data) ? p : nullptr;
}
// Compares pointers only, so FlushPending can ask whether a sender is still in the tree without
// dereferencing that sender.
CControlUI* FindMatch(CControlUI* p, LPVOID data) {
  return p == static_cast<CControlUI*>(data) ? p : nullptr;
}

}  // namespace

// Starts with a fixed default font face at size 12, and registers itself so that FromWindow can
// find it once Init has set the window.
CPaintManagerUI::CPaintManagerUI() {
  m_defaultFont.sFontName = L"微软雅黑";
  m_defaultFont.iSize = 12;
  std::lock_guard<std::mutex> g(g_managersLock);
  g_managers.push_back(this);
}

// The manager leaves the registry first, so FromWindow cannot return it while it is torn down.
// Timers, listeners and filters are dropped, and m_pRoot and the focus, hover and click pointers
// are cleared before the tree is deleted, so during deletion the manager holds no pointer into the
// tree and has no listener to notify. Controls queued by AddDelayedCleanup are deleted last.
CPaintManagerUI::~CPaintManagerUI() {
  {
    std::lock_guard<std::mutex> g(g_managersLock);
    g_managers.erase(std::remove(g_managers.begin(), g_managers.end(), this), g_managers.end());
  }
  RemoveAllTimers();
  m_notifiers.clear();
  m_preFilters.clear();
  m_filters.clear();
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  m_pFocus = m_pEventHover = m_pEventClick = nullptr;
  delete root;
  for (auto* p : m_delayedCleanup) delete p;
  m_delayedCleanup.clear();
}

// A null hWnd never matches, not even a manager that has no window yet. The lock is held for the
// whole scan.
CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
  std::lock_guard<std::mutex> g(g_managersLock);
  for (auto* pm : g_managers)
    if (hWnd && pm->m_hWndPaint == hWnd) return pm;
  return nullptr;
}

void InstallAutomation();

// Automation is installed only when a real window is given; a null hWnd just clears the paint
// window.
void CPaintManagerUI::Init(HWND hWnd) {
  m_hWndPaint = hWnd;
  if (hWnd) InstallAutomation();
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) { resource::SetInstance(hInst); }
HINSTANCE CPaintManagerUI::GetInstance() { return resource::GetInstance(); }

CDuiString CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH + 1] = {0};
  DWORD n = GetModuleFileNameW(GetInstance(), path, MAX_PATH);
  CDuiString s(path, static_cast<int>(n));
  int slash = std::max(s.ReverseFind(L'\\'), s.ReverseFind(L'/'));
  return slash >= 0 ? s.Left(slash + 1) : s;
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) { resource::SetResourcePath(pStrPath); }
CDuiString CPaintManagerUI::GetResourcePath() { return resource::GetResourcePath(); }
bool CPaintManagerUI::SetResourceZip(LPVOID pVoid, unsigned int len) { return resource::SetZipFromMemory(pVoid, len); }

bool CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool) {
  CDuiString path(pstrZip);
  bool absolute = !path.IsEmpty() && (path[0] == L'/' || path[0] == L'\\' || path.Find(L':') == 1);
  return resource::SetZipFromFile(absolute ? path : GetResourcePath() + path);
}

bool CPaintManagerUI::IsCachedResourceZip() { return resource::HasZip(); }
void CPaintManagerUI::CloseResourceZip() { resource::CloseZip(); }

// Each message goes to the static TranslateMessage first, and only a message no pre-filter claims
// is translated and dispatched. The loop ends when GetMessageW returns 0 for WM_QUIT or -1 on
// error.
void CPaintManagerUI::MessageLoop() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// The result a claiming filter writes to lRes is discarded; a true return only tells MessageLoop
// to skip translation and dispatch.
bool CPaintManagerUI::TranslateMessage(const MSG* pMsg) {
  // Pre-message filters of the window the message is for (and of its ancestors) see it first.
  for (HWND h = pMsg->hwnd; h; h = GetParent(h)) {
    CPaintManagerUI* pm = FromWindow(h);
    // A window in the parent chain that has no manager is skipped, and the walk goes on to its
    // parent.
    if (!pm) continue;
    LRESULT lRes = 0;
    if (pm->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
  }
  return false;
}

// Falls back to the skin's initial size when there is no window yet or GetClientRect fails, so
// layout can run before the window exists.
SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc{0, 0, 0, 0};
  if (m_hWndPaint && GetClientRect(m_hWndPaint, &rc)) return SIZE{rc.right - rc.left, rc.bottom - rc.top};
  return m_szInitWindowSize;
}

// The window is resized only while no root is attached; after AttachDialog the size is just
// stored.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  if (!m_pRoot && m_hWndPaint)
    SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Adding a font under an id that is already present replaces that font.
void CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  TFontInfo f;
  f.sFontName = pStrFontName;
  f.iSize = nSize;
  f.bBold = bBold;
  f.bUnderline = bUnderline;
  f.bItalic = bItalic;
  m_fonts[id] = f;
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  m_defaultFont.sFontName = pStrFontName;
  m_defaultFont.iSize = nSize;
  m_defaultFont.bBold = bBold;
  m_defaultFont.bUnderline = bUnderline;
  m_defaultFont.bItalic = bItalic;
}

// The pointer is into the manager's own storage, so a later AddFont on the same id or
// SetDefaultFont changes what a caller already holds.
const TFontInfo* CPaintManagerUI::GetFontInfo(int id) const {
  auto it = m_fonts.find(id);
  return it == m_fonts.end() ? &m_defaultFont : &it->second;
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
  m_defaultAttrs[pStrControlName] = pStrControlAttrList;
}

// Null for a tag that has no list, so callers can tell an absent list from one that was set.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  auto it = m_defaultAttrs.find(pStrControlName);
  return it == m_defaultAttrs.end() ? nullptr : it->second.GetData();
}

// Focus, hover and click are reset first because they point into the old tree. The old root is
// queued for delayed deletion rather than deleted here, so it outlives whatever handler is
// running; attaching the current root again skips that step. Both layout flags are set, so the
// next paint lays out the new tree and sends windowinit again.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) return false;
  SetFocus(nullptr);
  m_pEventHover = m_pEventClick = nullptr;
  if (m_pRoot && m_pRoot != pControl) AddDelayedCleanup(m_pRoot);
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  return InitControls(pControl);
}

// With no explicit parent, the control keeps the parent it already has.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  return true;
}

// A pointer is cleared when it is pControl itself or any descendant of it, found by walking up
// GetParent from that pointer.
void CPaintManagerUI::ClearEventControls(CControlUI* pControl) {
  auto inside = [pControl](CControlUI* p) {
    for (; p; p = p->GetParent())
      if (p == pControl) return true;
    return false;
  };
  if (inside(m_pFocus)) m_pFocus = nullptr;
  if (inside(m_pEventHover)) m_pEventHover = nullptr;
  if (inside(m_pEventClick)) m_pEventClick = nullptr;
}

// Drops every manager record that points at pControl or its subtree: the event pointers, the
// timers (killed on the window as well) and the option-group entries. Groups emptied here stay in
// the map, unlike in RemoveOptionGroup.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  if (!pControl) return;
  ClearEventControls(pControl);
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    bool owned = false;
    for (CControlUI* p = it->control; p; p = p->GetParent())
      if (p == pControl) owned = true;
    if (owned) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& group : m_mOptionGroup) {
    auto& v = group.second;
    v.erase(std::remove_if(v.begin(), v.end(),
                           [pControl](CControlUI* p) {
                             for (; p; p = p->GetParent())
                               if (p == pControl) return true;
                             return false;
                           }),
            v.end());
  }
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  return m_pRoot ? m_pRoot->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST)
                 : nullptr;
}

// A null or empty name returns null without searching.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  if (!m_pRoot || !pstrName || !*pstrName) return nullptr;
  return m_pRoot->FindControl(FindByName, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

// A null parent means the search starts at the root.
CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  if (!pParent) pParent = m_pRoot;
  return pParent ? pParent->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST)
                 : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (!pParent) pParent = m_pRoot;
  if (!pParent || !pstrName || !*pstrName) return nullptr;
  return pParent->FindControl(FindByName, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

// The control is reaped and detached at once but deleted only when WM_DUI_ASYNC is handled. The
// posted flag keeps a single message outstanding however many controls are queued. Without a
// window nothing is posted, so the queue empties only through FlushPending or the destructor.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (!pControl) return;
  ReapObjects(pControl);
  pControl->SetManager(this, nullptr, false);
  m_delayedCleanup.push_back(pControl);
  if (m_hWndPaint && !m_bAsyncPosted) m_bAsyncPosted = PostMessageW(m_hWndPaint, WM_DUI_ASYNC, 0, 0) != 0;
}

// The group is created on first use; a control already in it is rejected with false.
bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto& v = m_mOptionGroup[pStrGroupName];
  if (std::find(v.begin(), v.end(), pControl) != v.end()) return false;
  v.push_back(pControl);
  return true;
}

std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
  auto it = m_mOptionGroup.find(pStrGroupName);
  return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

// The group entry itself is erased when its last control leaves, so GetOptionGroup then returns
// null.
void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
  auto it = m_mOptionGroup.find(pStrGroupName);
  if (it == m_mOptionGroup.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), pControl), v.end());
  if (v.empty()) m_mOptionGroup.erase(it);
}

// An invisible, disabled or foreign control is ignored and the old focus stays. m_pFocus is
// cleared before the old control gets UIEVENT_KILLFOCUS and set before the new one gets
// UIEVENT_SETFOCUS, so handlers already see the new state. The kill-focus event names the incoming
// control, which may be null, as its sender.
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  if (pControl == m_pFocus) return;
  if (pControl && (!pControl->IsVisible() || !pControl->IsEnabled() || pControl->GetManager() != this)) return;
  if (m_pFocus) {
    TEventUI e;
    e.Type = UIEVENT_KILLFOCUS;
    e.pSender = pControl;
    e.dwTimestamp = GetTickCount();
    CControlUI* old = m_pFocus;
    m_pFocus = nullptr;
    old->Event(e);
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  if (pControl) {
    m_pFocus = pControl;
    TEventUI e;
    e.Type = UIEVENT_SETFOCUS;
    e.pSender = pControl;
    e.dwTimestamp = GetTickCount();
    pControl->Event(e);
    SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
  }
}

// Each (control, local id) pair maps to one window timer id taken from m_nextTimerId. Setting the
// same pair again re-arms that window timer with the new interval and adds no record: SetTimer(c,
// 1, 100) followed by SetTimer(c, 1, 50) leaves one record with the same winId. Without a window
// the call returns false.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (!pControl || !m_hWndPaint) return false;
  for (auto& t : m_timers) {
    if (t.control == pControl && t.localId == nTimerID) return ::SetTimer(m_hWndPaint, t.winId, uElapse, nullptr) != 0;
  }
  UINT_PTR id = m_nextTimerId++;
  if (!::SetTimer(m_hWndPaint, id, uElapse, nullptr)) return false;
  m_timers.push_back(Timer{pControl, nTimerID, id});
  return true;
}

// Returns false when the pair has no record.
bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->control == pControl && it->localId == nTimerID) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      m_timers.erase(it);
      return true;
    }
  }
  return false;
}

// Kills only the timers registered for pControl itself; timers of its children stay, unlike in
// ReapObjects.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == pControl) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  for (auto& t : m_timers)
    if (m_hWndPaint) ::KillTimer(m_hWndPaint, t.winId);
  m_timers.clear();
}

// The flag is set even without a window, and DispatchMouse then sends mouse events to the click
// control instead of the hit-tested one.
void CPaintManagerUI::SetCapture() {
  if (m_hWndPaint) ::SetCapture(m_hWndPaint);
  m_bMouseCapture = true;
}

// ::ReleaseCapture is called only if this manager had set capture.
void CPaintManagerUI::ReleaseCapture() {
  if (m_hWndPaint && m_bMouseCapture) ::ReleaseCapture();
  m_bMouseCapture = false;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* p) { return AddOnce(m_notifiers, p); }

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) { return RemoveOnce(m_notifiers, p); }

// The mouse point is always reset to 0,0 and the timestamp refreshed. An asynchronous send needs a
// window; without one the message is delivered at once. A queued message is stored as a copy, and
// only one WM_DUI_ASYNC is posted until FlushPending resets the flag.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  Msg.ptMouse = POINT{0, 0};
  Msg.dwTimestamp = GetTickCount();
  if (bAsync && m_hWndPaint) {
    m_asyncNotify.push_back(Msg);
    if (!m_bAsyncPosted) m_bAsyncPosted = PostMessageW(m_hWndPaint, WM_DUI_ASYNC, 0, 0) != 0;
    return;
  }
  // A notifier may remove itself (or close the window) while it is served.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  // A listener removed during the loop is skipped by the membership check; one added during the
  // loop does not get this message.
  for (auto* n : notifiers) {
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(Msg);
  }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) { return AddOnce(m_preFilters, p); }

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) { return RemoveOnce(m_preFilters, p); }

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) { return AddOnce(m_filters, p); }

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) { return RemoveOnce(m_filters, p); }

// Filters run in the order they were added; the first that sets handled ends the chain and its
// result goes to lRes. The list is copied first, so a filter may add or remove filters while it
// runs.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  std::vector<IMessageFilterUI*> filters = m_preFilters;
  for (auto* f : filters) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

// Without a window, invalidation does nothing.
void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint) InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_hWndPaint) InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

// Layout runs when the client size has changed since the last layout or when the manager or the
// root asks for it. Example: after a layout at 800x600 the client grows to 1024x600, so the root
// is placed at 0,0,1024,600 even with no flag set.
void CPaintManagerUI::LayoutIfNeeded() {
  if (!m_pRoot) return;
  SIZE sz = GetClientSize();
  if (sz.cx != m_szLayout.cx || sz.cy != m_szLayout.cy) m_bUpdateNeeded = true;
  if (!m_bUpdateNeeded && !m_pRoot->IsUpdateNeeded()) return;
  m_bUpdateNeeded = false;
  m_szLayout = sz;
  m_pRoot->SetPos(RECT{0, 0, sz.cx, sz.cy}, false);
}

// The paint rectangle is cleared to fully transparent with the source operator, which replaces
// pixels rather than blending over the old frame.
void CPaintManagerUI::Paint(cairo_t* cr, const RECT& rcPaint) {
  LayoutIfNeeded();
  if (m_pRoot) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_rectangle(cr, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top);
    cairo_fill(cr);
    cairo_restore(cr);
    m_pRoot->DoPaint(cr, rcPaint);
  }
  // Windowinit is sent once, after the first painted frame, because m_bFirstLayout is cleared
  // before the notification goes out.
  if (m_bFirstLayout && m_pRoot) {
    m_bFirstLayout = false;
    SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
    // windowinit handlers often add controls; lay those out in the same paint.
    if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded()) {
      LayoutIfNeeded();
      m_pRoot->DoPaint(cr, rcPaint);
    }
  }
}

// The flag is reset first, so a send made during the flush posts a new message. Removed controls
// are deleted before queued messages run. A queued message whose sender is no longer under the
// root is dropped; with no root, messages are delivered without that check.
void CPaintManagerUI::FlushPending() {
  m_bAsyncPosted = false;
  std::vector<CControlUI*> dead;
  dead.swap(m_delayedCleanup);
  for (auto* p : dead) delete p;
  std::vector<TNotifyUI> queue;
  queue.swap(m_asyncNotify);
  for (auto& msg : queue) {
    if (msg.pSender && m_pRoot && !m_pRoot->FindControl(FindMatch, msg.pSender, UIFIND_ALL)) continue;
    SendNotify(msg, false);
  }
}

// While capture is held and there is a click control, every mouse event goes to that control
// wherever the point is. The key state is the low word of wParam.
void CPaintManagerUI::DispatchMouse(int type, POINT pt, WPARAM wParam) {
  CControlUI* target = (m_bMouseCapture && m_pEventClick) ? m_pEventClick : FindControl(pt);
  if (!target) return;
  TEventUI e;
  e.Type = type;
  e.pSender = target;
  e.ptMouse = pt;
  e.wParam = wParam;
  e.wKeyState = static_cast<WORD>(wParam);
  e.dwTimestamp = GetTickCount();
  target->Event(e);
}

// Without a window nothing is handled, not even by filters. A false return lets the caller go on
// with default processing, and most cases here return false even after they have sent events.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  std::vector<IMessageFilterUI*> filters = m_filters;
  for (auto* f : filters) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  // Client coordinates for the mouse messages; WM_MOUSEWHEEL carries screen coordinates and is
  // converted below.
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (uMsg) {
    case WM_DUI_ASYNC:
      FlushPending();
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(m_hWndPaint, &ps);
      // When no cairo context is available for the DC nothing is drawn, but BeginPaint and
      // EndPaint still validate the region.
      if (cairo_t* cr = layer::DcCairo(dc)) Paint(cr, ps.rcPaint);
      EndPaint(m_hWndPaint, &ps);
      lRes = 0;
      return true;
    }
    // Only marks layout as needed and returns false, so default size handling still runs.
    case WM_SIZE:
      m_bUpdateNeeded = true;
      Invalidate();
      return false;
    // The event goes to the control of the record whose window id matches, with the control's own
    // id in wParam; an unknown id is reported as unhandled.
    case WM_TIMER:
      for (auto& t : m_timers) {
        if (t.winId == wParam) {
          TEventUI e;
          e.Type = UIEVENT_TIMER;
          e.pSender = t.control;
          e.wParam = t.localId;
          e.dwTimestamp = GetTickCount();
          t.control->Event(e);
          return true;
        }
      }
      return false;
    case WM_MOUSEMOVE: {
      // TrackMouseEvent is armed so that WM_MOUSELEAVE arrives; WM_MOUSELEAVE resets the flag, so
      // the next move arms it again.
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, m_hWndPaint, HOVER_DEFAULT};
        TrackMouseEvent(&tme);
        m_bMouseTracking = true;
      }
      CControlUI* hit = FindControl(pt);
      // The old hover is cleared before it gets MOUSELEAVE, and the new hover is set before it
      // gets MOUSEENTER.
      if (hit != m_pEventHover) {
        TEventUI e;
        e.ptMouse = pt;
        e.dwTimestamp = GetTickCount();
        if (m_pEventHover) {
          e.Type = UIEVENT_MOUSELEAVE;
          e.pSender = m_pEventHover;
          CControlUI* old = m_pEventHover;
          m_pEventHover = nullptr;
          old->Event(e);
        }
        m_pEventHover = hit;
        if (hit) {
          e.Type = UIEVENT_MOUSEENTER;
          e.pSender = hit;
          hit->Event(e);
        }
      }
      if (m_pEventClick && m_bMouseCapture) DispatchMouse(UIEVENT_MOUSEMOVE, pt, wParam);
      else if (m_pEventHover) DispatchMouse(UIEVENT_MOUSEMOVE, pt, wParam);
      return false;
    }
    case WM_MOUSELEAVE:
      m_bMouseTracking = false;
      // While the mouse is captured, the hover control keeps its hover state when the pointer
      // leaves the window.
      if (m_pEventHover && !m_bMouseCapture) {
        TEventUI e;
        e.Type = UIEVENT_MOUSELEAVE;
        e.pSender = m_pEventHover;
        e.ptMouse = pt;
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        old->Event(e);
      }
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Empty space and disabled controls take no click. The click control is set before focusing
      // and checked again afterwards, because notifications sent by SetFocus can lead to
      // ReapObjects clearing it.
      CControlUI* hit = FindControl(pt);
      if (!hit || !hit->IsEnabled()) return false;
      m_pEventClick = hit;
      hit->SetFocus();
      SetCapture();
      if (m_pEventClick) DispatchMouse(uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt, wParam);
      return false;
    }
    case WM_LBUTTONUP: {
      // Capture is released and m_pEventClick cleared before BUTTONUP is delivered, so the handler
      // runs with no click control recorded.
      ReleaseCapture();
      CControlUI* click = m_pEventClick;
      if (!click) return false;
      TEventUI e;
      e.Type = UIEVENT_BUTTONUP;
      e.pSender = click;
      e.ptMouse = pt;
      e.wParam = wParam;
      e.dwTimestamp = GetTickCount();
      m_pEventClick = nullptr;
      click->Event(e);
      return false;
    }
    // Returns true once a control is hit, so the wheel message does not reach default processing.
    case WM_MOUSEWHEEL: {
      POINT spt = pt;
      ScreenToClient(m_hWndPaint, &spt);
      CControlUI* hit = FindControl(spt);
      if (!hit) return false;
      TEventUI e;
      e.Type = UIEVENT_SCROLLWHEEL;
      e.pSender = hit;
      e.ptMouse = spt;
      e.wParam = wParam;
      hit->Event(e);
      return true;
    }
    case WM_CHAR:
    case WM_KEYDOWN: {
      // Keys go only to the focused control; chKey holds wParam cut to a wide char.
      if (!m_pFocus) return false;
      TEventUI e;
      e.Type = uMsg == WM_CHAR ? UIEVENT_CHAR : UIEVENT_KEYDOWN;
      e.pSender = m_pFocus;
      e.chKey = static_cast<wchar_t>(wParam);
      e.dwTimestamp = GetTickCount();
      m_pFocus->Event(e);
      return false;
    }
    // Losing window focus ends mouse capture; the click control stays recorded until the next
    // button-up.
    case WM_KILLFOCUS:
      ReleaseCapture();
      return false;
    default:
      return false;
  }
}

}  // namespace DuiLib
