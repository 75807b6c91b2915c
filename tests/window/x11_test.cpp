// The X11 path (runs when DISPLAY is set, e.g. under xvfb-run): a tray icon docks in the system tray and
// clicks on its dock window become its callback message.
// gtest first: Xlib's macros (None, Bool, ...) would break it.
#include "window_fixture.h"
#include "layer/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>

using namespace windowtest;

namespace {

// This alias of the window fixture gives these tests their own suite name, along with the
// fixture's class registration, handler reset and window cleanup.
class X11 : public WindowTest {};

// The pid a window carries in _NET_WM_PID, 0 when none.
long WindowPid(Display* dpy, Window win) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = 0;
  // Reads one CARDINAL item. Xlib returns format-32 data as an array of long, which is why a long
  // is read. The pid stays 0 when the property is missing, of another type or empty.
  if (XGetWindowProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success && data && count == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

TEST_F(X11, TrayIconDocksAndTakesClicks) {
  if (!getenv("DISPLAY") || !layer::DisplayIsX11()) GTEST_SKIP() << "no X display";
  // This test plays the system tray.
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  // A 1x1 window takes ownership of _NET_SYSTEM_TRAY_S0, so the tray code finds a manager on
  // screen 0 and sends its dock request here.
  Window manager = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(dpy, selection, manager, CurrentTime);
  ASSERT_EQ(XGetSelectionOwner(dpy, selection), manager);
  Atom opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);

  HWND hwnd = Make();
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = 130;
  nid.uFlags = NIF_MESSAGE | NIF_ICON;
  nid.uCallbackMessage = WM_USER + 25;
  nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));

  // Other tests on the same display may dock too: ours carries this pid.
  Window dock = 0;
  // Waits up to 500 rounds of 10 ms, about five seconds. A dock request is a ClientMessage of the
  // opcode type whose data.l[1] is 0 and whose data.l[2] names the icon's window.
  for (int i = 0; i < 500 && !dock; ++i) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0 &&
          WindowPid(dpy, Window(e.xclient.data.l[2])) == getpid())
        dock = Window(e.xclient.data.l[2]);
    }
    if (!dock) Sleep(10);
  }
  ASSERT_NE(dock, Window(0)) << "no dock request";

  // A right-button press and then a release go straight to the dock window. The release must
  // arrive as WM_RBUTTONUP in lParam, with the icon id 130 in wParam.
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent click{};
    click.xbutton.type = type;
    click.xbutton.window = dock;
    click.xbutton.button = Button3;
    click.xbutton.same_screen = True;
    XSendEvent(dpy, dock, False, ButtonPressMask | ButtonReleaseMask, &click);
  }
  XFlush(dpy);
  bool rightUp = false;
  Program([&](HWND, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg == WM_USER + 25 && w == 130 && l == WM_RBUTTONUP) rightUp = true;
    return std::nullopt;
  });
  EXPECT_TRUE(PumpUntil([&] { return rightUp; }));
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyIcon(nid.hIcon);
  XCloseDisplay(dpy);
}

// The X window of this process with the caption, 0 when none.
Window FindOwnWindow(Display* dpy, const char* caption) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned count = 0;
  // Only direct children of the root are searched, so the window must be top-level. The pid is
  // checked before the name, so another process's window with the same caption is skipped.
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (WindowPid(dpy, children[i]) == getpid() && XFetchName(dpy, children[i], &name) && name &&
        strcmp(name, caption) == 0)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

TEST_F(X11, KeysAndClicksBecomeMessages) {
  if (!getenv("DISPLAY") || !layer::DisplayIsX11()) GTEST_SKIP() << "no X display";
  // The window is shown so it has an X window. It is moved to 50,60 and has no frame, so its
  // client origin is its window origin.
  HWND hwnd = Make(WS_POPUP | WS_VISIBLE, 100, 80);
  SetWindowTextW(hwnd, L"x11 keys");
  SetWindowPos(hwnd, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window win = FindOwnWindow(dpy, "x11 keys");
  ASSERT_NE(win, Window(0));

  XEvent key{};
  key.xkey.type = KeyPress;
  key.xkey.window = win;
  // The keycode of the unshifted a key, sent with state 0. It should come back as virtual key 'A'
  // in WM_KEYDOWN and as 'a' in WM_CHAR.
  key.xkey.keycode = XKeysymToKeycode(dpy, XK_a);
  key.xkey.same_screen = True;
  XSendEvent(dpy, win, False, KeyPressMask, &key);
  XEvent click{};
  click.xbutton.type = ButtonPress;
  click.xbutton.window = win;
  click.xbutton.button = Button1;
  // Root point 55,67 minus the window at 50,60 gives the client point 5,7. WM_NCHITTEST must still
  // carry 55,67.
  click.xbutton.x_root = 55;
  click.xbutton.y_root = 67;
  click.xbutton.same_screen = True;
  XSendEvent(dpy, win, False, ButtonPressMask, &click);
  XFlush(dpy);

  WPARAM keyDown = 0, chr = 0;
  // -1 means not yet seen, because 0 is a valid packed point.
  LPARAM down = -1;
  LPARAM hitTest = -1;
  Program([&](HWND, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg == WM_KEYDOWN) keyDown = w;
    if (msg == WM_CHAR) chr = w;
    if (msg == WM_NCHITTEST) hitTest = l;
    if (msg == WM_LBUTTONDOWN) down = l;
    return std::nullopt;
  });
  ASSERT_TRUE(PumpUntil([&] { return chr && down != -1; }));
  EXPECT_EQ(keyDown, WPARAM('A'));
  EXPECT_EQ(chr, WPARAM('a'));
  EXPECT_EQ(hitTest, MAKELPARAM(55, 67)) << "hit test in screen coordinates";
  EXPECT_EQ(down, MAKELPARAM(5, 7)) << "button message in client coordinates";
  XCloseDisplay(dpy);
}

}  // namespace
