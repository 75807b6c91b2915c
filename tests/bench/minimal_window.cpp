// The start-up benchmark's peer: the least an X11 program does to show a window. It maps one window
// captioned with its argument and then only waits for events until it is killed.
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy || argc < 2) {
    std::fprintf(stderr, "usage: minimal-window CAPTION (with a display)\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 400, 300, 0, BlackPixel(dpy, screen),
                                 WhitePixel(dpy, screen));
  XStoreName(dpy, w, argv[1]);
  XSelectInput(dpy, w, ExposureMask);
  XMapWindow(dpy, w);
  for (XEvent e;;) XNextEvent(dpy, &e);
}
