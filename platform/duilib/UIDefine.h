// Shared kit types: notifications, events, the three callback interfaces, control flags.
#pragma once

#include "UIString.h"

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

// Notification types.
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_LINK L"link"
#define DUI_MSGTYPE_TIMER L"timer"
#define DUI_MSGTYPE_SETFOCUS L"setfocus"
#define DUI_MSGTYPE_KILLFOCUS L"killfocus"
#define DUI_MSGTYPE_RETURN L"return"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"
#define DUI_MSGTYPE_ITEMCLICK L"itemclick"
#define DUI_MSGTYPE_MENU L"menu"

// A notification for INotifyUI listeners. sType holds one of the DUI_MSGTYPE strings above, and
// pSender is the control concerned.
struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Values start at 1, so a TEventUI whose Type is still the default 0 matches no event.
enum UIEVENT {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_TIMER,
};

// An input event passed to a control's Event and DoEvent. ptMouse is for mouse events, and chKey
// and wKeyState are for keys. For timer events, wParam and lParam are copied into the timer
// notification.
struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  wchar_t chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Control state bits for painting.
enum {
  UISTATE_FOCUSED = 0x01,
  UISTATE_SELECTED = 0x02,
  UISTATE_DISABLED = 0x04,
  UISTATE_HOT = 0x08,
  UISTATE_PUSHED = 0x10,
  UISTATE_CAPTURED = 0x40,
};

// FindControl flags.
enum {
  // The flags combine with OR. CControlUI::FindControl tests VISIBLE, ENABLED and HITTEST, and
  // HITTEST requires pData to point to a POINT.
  UIFIND_ALL = 0x00,
  UIFIND_VISIBLE = 0x01,
  UIFIND_ENABLED = 0x02,
  UIFIND_HITTEST = 0x04,
  UIFIND_TOP_FIRST = 0x08,
  UIFIND_ME_FIRST = 0x80000000,
};

// Resource kinds of WindowImplBase::GetResourceType.
enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,
  UILIB_ZIP,
  UILIB_RESOURCE,
  UILIB_ZIPRESOURCE,
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;
  virtual ~INotifyUI() = default;
};

class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
  virtual ~IMessageFilterUI() = default;
};

// The skin builder calls this for tags that match no built-in control. A null return makes the
// builder skip the tag with a warning.
class IDialogBuilderCallback {
 public:
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
  virtual ~IDialogBuilderCallback() = default;
};

}  // namespace DuiLib
