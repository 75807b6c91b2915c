// CPaintManagerUI: the control tree of one window, its resources, fonts, input, timers and notifications.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <vector>

#include "UIControl.h"
#include "UIRender.h"

namespace DuiLib {

// Not copyable: it owns the root control tree and the window timers, and its address is what the
// process-wide registry stores.
class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Sets the window that painting, timers and capture act on; before that, timers fail,
  // invalidation does nothing and FromWindow cannot find this manager.
  void Init(HWND hWnd);
  HWND GetPaintWindow() const { return m_hWndPaint; }

  // Process-wide resources.
  static void SetInstance(HINSTANCE hInst);
  static HINSTANCE GetInstance();
  static CDuiString GetInstancePath();
  static void SetResourcePath(LPCTSTR pStrPath);
  static CDuiString GetResourcePath();
  static bool SetResourceZip(LPVOID pVoid, unsigned int len);
  // The flag is accepted but ignored, and a relative path is resolved against the resource path.
  static bool SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
  static bool IsCachedResourceZip();
  static void CloseResourceZip();
  static void MessageLoop();
  // Offers a message to the pre-filters of its target window and of that window's ancestors; true
  // means the message was consumed.
  static bool TranslateMessage(const MSG* pMsg);

  // Window properties from the skin.
  SIZE GetClientSize() const;
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  // Returns a reference, so callers can edit the stored box in place; GetCaptionRect works the
  // same way.
  RECT& GetSizeBox() { return m_rcSizeBox; }
  void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
  RECT& GetCaptionRect() { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }

  // Fonts: skins add them by id; index -1 (or an unknown id) is the default font.
  void AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  const TFontInfo* GetFontInfo(int id) const;
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
  DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
  void SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
  DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
  void SetDefaultLinkHoverFontColor(DWORD c) { m_dwDefaultLinkHoverFontColor = c; }
  DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
  void SetDefaultSelectedBkColor(DWORD c) { m_dwDefaultSelectedBkColor = c; }

  // <Default name= value=>: attributes applied to every control of that tag before its own.
  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;

  // The control tree.
  bool AttachDialog(CControlUI* pControl);
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  // Call before a control leaves the tree, so that no focus, hover, click, timer or option-group
  // record still points into it.
  void ReapObjects(CControlUI* pControl);
  CControlUI* GetRoot() const { return m_pRoot; }
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
  // Detaches a control now and deletes it on the next WM_DUI_ASYNC, or in the destructor.
  void AddDelayedCleanup(CControlUI* pControl);

  bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  // Null when the group does not exist; the pointer stays valid until the group is erased.
  std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
  void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  void RemoveAllOptionGroups() { m_mOptionGroup.clear(); }

  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl);
  // Timer ids belong to a control, so the same id on two controls gives two separate window
  // timers.
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  // Kills every timer of one control but none of its children's.
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return m_bMouseCapture; }

  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  // The asynchronous form queues a copy until FlushPending, but the caller's message is still
  // changed (mouse point and timestamp).
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);
  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);

  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // Returns true when the message was handled here, with its result in lRes.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  void Invalidate();
  void Invalidate(const RECT& rcItem);
  // Forces a layout on the next paint even when the client size is unchanged.
  void NeedUpdate() { m_bUpdateNeeded = true; }
  // Lays out the tree for the client size (when needed) and paints rcPaint; WM_PAINT and tests use it.
  void Paint(cairo_t* cr, const RECT& rcPaint);
  void LayoutIfNeeded();
  // Runs the queued asynchronous notifications and frees removed controls.
  void FlushPending();

  // The managers of this process (the automation handler looks windows up here).
  static CPaintManagerUI* FromWindow(HWND hWnd);

 private:
  void DispatchMouse(int type, POINT pt, WPARAM wParam);
  void ClearEventControls(CControlUI* pControl);

  HWND m_hWndPaint = nullptr;
  CControlUI* m_pRoot = nullptr;
  // Becomes non-null only through SetFocus, which checks visibility, enabled state and ownership.
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  // The control that took the last left-button press; it gets mouse events while capture is held,
  // and then the button-up.
  CControlUI* m_pEventClick = nullptr;
  bool m_bMouseCapture = false;
  // True while a TrackMouseEvent request is pending.
  bool m_bMouseTracking = false;
  // Starts true, so the first paint lays out the tree.
  bool m_bUpdateNeeded = true;
  // Cleared by the first paint that has a root, and windowinit is sent then.
  bool m_bFirstLayout = true;
  SIZE m_szInitWindowSize{0, 0};
  SIZE m_szMinWindow{0, 0};
  SIZE m_szMaxWindow{0, 0};
  SIZE m_szRoundCorner{0, 0};
  RECT m_rcSizeBox{0, 0, 0, 0};
  RECT m_rcCaption{0, 0, 0, 0};
  // The client size of the last layout, compared with the current size to detect a resize.
  SIZE m_szLayout{0, 0};

  std::map<int, TFontInfo> m_fonts;
  TFontInfo m_defaultFont;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
  DWORD m_dwDefaultLinkHoverFontColor = 0xFFD3215F;
  DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;
  // Keyed by control tag name; each entry holds the raw attribute text.
  std::map<std::wstring, CDuiString> m_defaultAttrs;

  std::map<std::wstring, std::vector<CControlUI*>> m_mOptionGroup;
  // Links a control's own timer id to the unique id given to the window.
  struct Timer {
    CControlUI* control;
    UINT localId;
    UINT_PTR winId;
  };
  std::vector<Timer> m_timers;
  // The next window timer id; it grows with each new timer and is never handed out twice.
  UINT_PTR m_nextTimerId = 0x1000;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_preFilters;
  std::vector<IMessageFilterUI*> m_filters;
  // Notifications waiting for WM_DUI_ASYNC.
  std::vector<TNotifyUI> m_asyncNotify;
  // Controls already detached, deleted on the next flush or in the destructor.
  std::vector<CControlUI*> m_delayedCleanup;
  // True while a WM_DUI_ASYNC is posted and not yet handled, so at most one is outstanding.
  bool m_bAsyncPosted = false;
};

}  // namespace DuiLib
