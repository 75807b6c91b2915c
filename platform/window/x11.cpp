// The X display: one connection per process, opened when DISPLAY is set and reachable (off screen otherwise).
// A thread of the layer reads its events and turns them into input for the window's owner thread. When the
// connection is lost (the server ended, or the session with it), the program ends, as an X client does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "internal.h"
#include "layer/display.h"

using namespace winarea;

namespace {

// After the quit message, the time a program has to end through its own exit.
constexpr int kDisplayLostExitMs = 5000;

struct XState {
  Display* dpy = nullptr;
  std::atomic<bool> lost{false};  // the connection is gone: no more requests
  Atom deleteWindow = 0, motifHints = 0, netWmName = 0, utf8 = 0;
  // Caption drag in progress (HTCAPTION answered to a left press).
  HWND dragging = nullptr;
  POINT dragStart{}, windowStart{};
  // Double-click detection.
  Time lastPress = 0;
  unsigned lastButton = 0;
  HWND lastWindow = nullptr;
  POINT lastPoint{};
  HWND hover = nullptr;
};

XState& X() {
  static XState* x = new XState;
  return *x;
}

void EventLoop();

// The connection, or null when there is none or it is lost (every call is then a no-op, as off screen).
Display* Live() { return X().lost ? nullptr : X().dpy; }

// Xlib's handler of a lost connection would end the process at once from whichever thread found it, and
// returning leaves the display locked by that thread. It only marks the loss and unlocks (the layer never
// locks the display itself); the reader thread then ends the program.
void ConnectionLost(Display* dpy, void*) {
  X().lost = true;
  XUnlockDisplay(dpy);
}

Display* Dpy() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* name = getenv("DISPLAY");
    if (!name || !*name) return;
    XInitThreads();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    // Errors of single requests (a dock window the tray already destroyed, ...) are not fatal here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetIOErrorHandler([](Display*) { return 0; });
    XSetIOErrorExitHandler(dpy, ConnectionLost, nullptr);
    // One round trip for the atoms every top-level window takes; Xlib keeps them, so the later lookups of
    // WM_PROTOCOLS (XSetWMProtocols) and _NET_WM_PID are answered from its cache.
    char* names[] = {const_cast<char*>("WM_DELETE_WINDOW"), const_cast<char*>("_MOTIF_WM_HINTS"),
                     const_cast<char*>("_NET_WM_NAME"), const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("_NET_WM_PID")};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(dpy, names, int(std::size(names)), False, atoms);
    X().deleteWindow = atoms[0];
    X().motifHints = atoms[1];
    X().netWmName = atoms[2];
    X().utf8 = atoms[3];
    X().dpy = dpy;
    std::thread(EventLoop).detach();
  });
  return Live();
}

// _NET_WM_PID, so that the windows of a process can be told apart on the display.
void SetPid(Display* dpy, ::Window win) {
  long pid = long(GetCurrentProcessId());
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

HWND HwndOf(::Window xwin) {
  for (auto& [hwnd, w] : S().windows)
    if (w->xwin == xwin) return hwnd;
  return nullptr;
}

UINT VirtualKey(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return UINT('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return UINT('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return UINT('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return UINT(VK_F1 + (sym - XK_F1));
  switch (sym) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: return VK_TAB;
    case XK_space: return VK_SPACE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: return VK_MENU;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
  }
  return 0;
}

WPARAM MouseKeys(unsigned state) {
  WPARAM k = 0;
  if (state & Button1Mask) k |= MK_LBUTTON;
  if (state & Button2Mask) k |= MK_MBUTTON;
  if (state & Button3Mask) k |= MK_RBUTTON;
  if (state & ShiftMask) k |= MK_SHIFT;
  if (state & ControlMask) k |= MK_CONTROL;
  return k;
}

// A mouse message for the window under the pointer (or the capture), with a hit test first: a left press on
// HTCAPTION starts moving the window instead.
void Mouse(HWND hwnd, UINT msg, WPARAM keys, POINT screen) {
  PostInput(hwnd, [=](MSG& out) {
    HWND target = GetCapture() ? GetCapture() : hwnd;
    LRESULT hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (msg == WM_LBUTTONDOWN && hit == HTCAPTION && !GetCapture()) {
      RECT r;
      GetWindowRect(target, &r);
      std::lock_guard lock(S().m);
      X().dragging = target;
      X().dragStart = screen;
      X().windowStart = POINT{r.left, r.top};
      return false;
    }
    POINT client = screen;
    ScreenToClient(target, &client);
    LPARAM lParam = msg == WM_MOUSEWHEEL ? MAKELPARAM(screen.x, screen.y) : MAKELPARAM(client.x, client.y);
    out = MSG{target, msg, keys, lParam, GetTickCount(), screen};
    return true;
  });
}

// Events of a tray icon's dock window: paint it, or turn clicks into its callback message.
void HandleDock(XEvent& e) {
  if (e.type == Expose && e.xexpose.count == 0) {
    TrayDockExpose(e.xany.window);
  } else if (e.type == ButtonPress || e.type == ButtonRelease) {
    unsigned b = e.xbutton.button;
    if (b != 1 && b != 3) return;
    {
      std::lock_guard lock(S().m);
      S().cursor = POINT{e.xbutton.x_root, e.xbutton.y_root};
    }
    UINT msg = b == 1 ? (e.type == ButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                      : (e.type == ButtonPress ? WM_RBUTTONDOWN : WM_RBUTTONUP);
    if (e.type == ButtonPress && b == 1) {
      bool dbl = X().lastButton == b && X().lastWindow == nullptr && e.xbutton.time - X().lastPress < 500;
      if (dbl) msg = WM_LBUTTONDBLCLK;
      X().lastPress = dbl ? 0 : e.xbutton.time;
      X().lastButton = b;
      X().lastWindow = nullptr;
    }
    TrayDockClick(e.xany.window, msg);
  }
}

void Handle(XEvent& e) {
  std::unique_lock lock(S().m);
  HWND hwnd = HwndOf(e.xany.window);
  auto* w = Find(hwnd);
  if (!w) {
    lock.unlock();
    HandleDock(e);
    return;
  }
  // A disabled window (the owner of a modal box) takes no input.
  bool input = e.type == ButtonPress || e.type == ButtonRelease || e.type == MotionNotify || e.type == KeyPress ||
               e.type == KeyRelease;
  if (input && !w->enabled) return;
  switch (e.type) {
    case Expose:
      UnionUpdate(w, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
      break;
    case ButtonPress:
    case ButtonRelease: {
      POINT screen{e.xbutton.x_root, e.xbutton.y_root};
      S().cursor = screen;
      bool press = e.type == ButtonPress;
      unsigned b = e.xbutton.button;
      if (!press && b == 1 && X().dragging) {
        X().dragging = nullptr;
        break;
      }
      UINT msg = 0;
      WPARAM keys = MouseKeys(e.xbutton.state);
      if (b == 4 || b == 5) {
        if (press) msg = WM_MOUSEWHEEL, keys |= WPARAM(uint16_t(b == 4 ? WHEEL_DELTA : -WHEEL_DELTA)) << 16;
      } else if (b >= 1 && b <= 3) {
        static const UINT down[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        static const UINT up[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
        msg = press ? down[b - 1] : up[b - 1];
        if (press) {
          bool dbl = (w->cls.style & CS_DBLCLKS) && X().lastButton == b && X().lastWindow == hwnd &&
                     e.xbutton.time - X().lastPress < 500 && std::abs(screen.x - X().lastPoint.x) <= 4 &&
                     std::abs(screen.y - X().lastPoint.y) <= 4;
          if (dbl) msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
          X().lastPress = dbl ? 0 : e.xbutton.time;
          X().lastButton = b;
          X().lastWindow = hwnd;
          X().lastPoint = screen;
        }
      }
      lock.unlock();
      if (msg) Mouse(hwnd, msg, keys, screen);
      break;
    }
    case MotionNotify: {
      POINT screen{e.xmotion.x_root, e.xmotion.y_root};
      S().cursor = screen;
      if (X().dragging) {
        HWND d = X().dragging;
        int x = X().windowStart.x + screen.x - X().dragStart.x, y = X().windowStart.y + screen.y - X().dragStart.y;
        lock.unlock();
        PostInput(d, [=](MSG&) {
          SetWindowPos(d, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
          return false;
        });
        break;
      }
      WPARAM keys = MouseKeys(e.xmotion.state);
      lock.unlock();
      Mouse(hwnd, WM_MOUSEMOVE, keys, screen);
      break;
    }
    case LeaveNotify:
      if (w->trackLeave) {
        w->trackLeave = false;
        PostTo(*w->queue, hwnd, WM_MOUSELEAVE, 0, 0);
      }
      break;
    case KeyPress:
    case KeyRelease: {
      char text[16];
      KeySym sym;
      int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
      text[n > 0 ? n : 0] = 0;
      UINT vk = VirtualKey(sym);
      bool press = e.type == KeyPress;
      HWND target = S().focus && Find(S().focus) ? S().focus : hwnd;
      auto* t = Find(target);
      if (vk) {
        S().keys[vk] = press;
        PostTo(*t->queue, target, press ? WM_KEYDOWN : WM_KEYUP, vk, press ? 1 : LPARAM(0xC0000001));
      }
      if (press && n > 0)
        for (wchar_t c : layer::FromUtf8(text)) PostTo(*t->queue, target, WM_CHAR, WPARAM(c), 1);
      break;
    }
    case FocusIn:
      S().foreground = hwnd;
      PostTo(*w->queue, hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
      break;
    case FocusOut:
      PostTo(*w->queue, hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
      break;
    case ClientMessage:
      if (Atom(e.xclient.data.l[0]) == X().deleteWindow) PostTo(*w->queue, hwnd, WM_CLOSE, 0, 0);
      break;
  }
}

// The display is gone: every thread with windows gets the quit message, so that its loops end and the
// program leaves its entry through its own exit; a process that has not ended kDisplayLostExitMs later ends
// with 1, as Xlib's own handler would.
[[noreturn]] void DisplayLost() {
  fprintf(stderr, "%s: the display connection is lost; the program ends\n", program_invocation_short_name);
  X().lost = true;  // also when only the descriptor said so: no thread makes further requests
  EndServing();
  QuitWindowThreads();
  std::this_thread::sleep_for(std::chrono::milliseconds(kDisplayLostExitMs));
  fflush(nullptr);
  _exit(1);
}

void EventLoop() {
  Display* dpy = X().dpy;
  pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
  for (;;) {
    while (!X().lost && XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      Handle(e);
    }
    if (X().lost) DisplayLost();
    if (poll(&fd, 1, 100) < 0 && errno != EINTR) DisplayLost();
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) DisplayLost();
  }
}

}  // namespace

namespace winarea {

void XCreate(Window* w) {
  Display* dpy = Dpy();
  if (!dpy || w->child()) return;
  int width = std::max(1, int(w->rect.right - w->rect.left)), height = std::max(1, int(w->rect.bottom - w->rect.top));
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  w->xwin = XCreateWindow(dpy, DefaultRootWindow(dpy), w->rect.left, w->rect.top, width, height, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
  XSetWMProtocols(dpy, w->xwin, &X().deleteWindow, 1);
  SetPid(dpy, w->xwin);
  // No frame from the window manager: the kit draws its own caption.
  long hints[5] = {2, 0, 0, 0, 0};
  XChangeProperty(dpy, w->xwin, X().motifHints, X().motifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XSizeHints size{};
  size.flags = PPosition | PSize;
  size.x = w->rect.left;
  size.y = w->rect.top;
  size.width = width;
  size.height = height;
  XSetWMNormalHints(dpy, w->xwin, &size);
  XFlush(dpy);
}

void XDestroy(Window* w) {
  Display* dpy = Live();
  if (!dpy || !w->xwin) return;
  XDestroyWindow(dpy, w->xwin);
  XFlush(dpy);
  w->xwin = 0;
}

void XShow(Window* w) {
  Display* dpy = Live();
  if (!dpy || !w->xwin) return;
  if (w->visible() && !w->iconic) {
    XMapRaised(dpy, w->xwin);
    XMoveWindow(dpy, w->xwin, w->rect.left, w->rect.top);
  } else if (w->visible()) {
    XIconifyWindow(dpy, w->xwin, DefaultScreen(dpy));
  } else {
    XUnmapWindow(dpy, w->xwin);
  }
  XFlush(dpy);
}

void XConfigure(Window* w) {
  Display* dpy = Live();
  if (!dpy || !w->xwin) return;
  XMoveResizeWindow(dpy, w->xwin, w->rect.left, w->rect.top, std::max(1, int(w->rect.right - w->rect.left)),
                    std::max(1, int(w->rect.bottom - w->rect.top)));
  XFlush(dpy);
}

void XSetTitle(Window* w) {
  Display* dpy = Live();
  if (!dpy || !w->xwin) return;
  std::string title = layer::ToUtf8(w->text);
  XChangeProperty(dpy, w->xwin, X().netWmName, X().utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  XStoreName(dpy, w->xwin, title.c_str());
  XFlush(dpy);
}

void XPresent(Window* w, const RECT& r) {
  Display* dpy = Live();
  if (!dpy || !w->xwin || !w->surface || !w->visible()) return;
  Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
  int depth = DefaultDepth(dpy, DefaultScreen(dpy));
  if (visual->c_class != TrueColor || (depth != 24 && depth != 32)) return;
  cairo_surface_flush(w->surface);
  int width = cairo_image_surface_get_width(w->surface), height = cairo_image_surface_get_height(w->surface);
  XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(w->surface)), width, height, 32,
                               cairo_image_surface_get_stride(w->surface));
  if (!image) return;
  RECT clip{0, 0, width, height}, area;
  if (IntersectRect(&area, &r, &clip))
    XPutImage(dpy, w->xwin, DefaultGC(dpy, DefaultScreen(dpy)), image, area.left, area.top, area.left, area.top,
              area.right - area.left, area.bottom - area.top);
  image->data = nullptr;  // the surface owns the pixels
  XDestroyImage(image);
  XFlush(dpy);
}

void XRaise(Window* w) {
  Display* dpy = Live();
  if (!dpy || !w->xwin || !w->visible()) return;
  XRaiseWindow(dpy, w->xwin);
  XFlush(dpy);
}

bool XScreenSize(int& width, int& height) {
  Display* dpy = Dpy();
  if (!dpy) return false;
  width = DisplayWidth(dpy, DefaultScreen(dpy));
  height = DisplayHeight(dpy, DefaultScreen(dpy));
  return true;
}

bool XPointer(POINT& p) {
  Display* dpy = Live();
  if (!dpy) return false;
  ::Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  p = POINT{rx, ry};
  return true;
}

}  // namespace winarea

namespace winarea {

unsigned long XTrayDock() {
  Display* dpy = Dpy();
  if (!dpy) return 0;
  int screen = DefaultScreen(dpy);
  Atom selection = XInternAtom(dpy, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  ::Window manager = XGetSelectionOwner(dpy, selection);
  if (manager == None) return 0;
  int size = GetSystemMetrics(SM_CXSMICON) + 8;
  XSetWindowAttributes a{};
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
  a.background_pixel = WhitePixel(dpy, screen);
  ::Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, size, size, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask | CWBackPixel, &a);
  SetPid(dpy, win);
  long info[2] = {0, 1};  // XEmbed version 0, mapped
  Atom xembed = XInternAtom(dpy, "_XEMBED_INFO", False);
  XChangeProperty(dpy, win, xembed, xembed, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = manager;
  request.xclient.message_type = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = CurrentTime;
  request.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  request.xclient.data.l[2] = long(win);
  XSendEvent(dpy, manager, False, NoEventMask, &request);
  XFlush(dpy);
  return win;
}

void XTrayRemove(unsigned long win) {
  Display* dpy = Live();
  if (!dpy || !win) return;
  XDestroyWindow(dpy, win);
  XFlush(dpy);
}

void XTrayPaint(unsigned long win, HICON icon) {
  Display* dpy = Live();
  cairo_surface_t* image = layer::IconSurface(icon);
  if (!dpy || !win) return;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, win, &attrs)) return;
  cairo_surface_t* target = cairo_xlib_surface_create(dpy, win, attrs.visual, attrs.width, attrs.height);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (image) {
    double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    cairo_scale(cr, attrs.width / iw, attrs.height / ih);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  XFlush(dpy);
}

}  // namespace winarea

bool layer::DisplayIsX11() { return Dpy() != nullptr; }
