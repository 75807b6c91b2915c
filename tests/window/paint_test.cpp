// Painting into the window's surface, WM_PAINT's place in the queue, regions and icons.
#include <cairo.h>

#include <cstdlib>

#include "layer/display.h"
#include "window_fixture.h"

using namespace windowtest;

namespace {

class Paint : public WindowTest {};

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<uint32_t*>(row)[x];
}

// The procedure paints its paint area red through the DC's cairo context.
std::optional<LRESULT> PaintRed(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_PAINT) return std::nullopt;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  cairo_t* cr = layer::DcCairo(dc);
  if (cr) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
  }
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(Paint, PaintComesAfterPostedMessagesAndDrawsIntoTheSurface) {
  // Off screen (ctest runs each test in a process of its own): an expose of the X server could otherwise
  // repaint the whole window at any moment and hide what the partial invalidation paints.
  unsetenv("DISPLAY");
  HWND hwnd = Make(WS_POPUP | WS_VISIBLE, 40, 30);
  Program(PaintRed);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  std::vector<UINT> order;
  MSG m;
  while (PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    DispatchMessageW(&m);
  }
  // On a display an expose event may ask for another paint later.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], UINT(WM_USER + 1)) << "WM_PAINT waits for the posted message";
  EXPECT_EQ(order[1], UINT(WM_PAINT));
  cairo_surface_t* s = layer::WindowSurface(hwnd);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(s), 40);
  EXPECT_EQ(cairo_image_surface_get_height(s), 30);
  EXPECT_EQ(Pixel(s, 39, 29), 0xFFFF0000u);
  cairo_surface_destroy(s);

  // Only the invalidated part is painted.
  Program([](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    cairo_t* cr = layer::DcCairo(BeginPaint(h, &ps));
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    EndPaint(h, &ps);
    return 0;
  });
  RECT part{0, 0, 10, 10};
  InvalidateRect(hwnd, &part, FALSE);
  UpdateWindow(hwnd);
  s = layer::WindowSurface(hwnd);
  EXPECT_EQ(Pixel(s, 5, 5), 0xFF0000FFu);
  EXPECT_EQ(Pixel(s, 20, 20), 0xFFFF0000u);
  cairo_surface_destroy(s);
}

TEST_F(Paint, HiddenWindowsGetNoPaintUntilShown) {
  HWND hwnd = Make(WS_POPUP, 20, 20);
  Program(PaintRed);
  InvalidateRect(hwnd, nullptr, TRUE);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE));
  ShowWindow(hwnd, SW_SHOWNORMAL);
  ASSERT_TRUE(PeekMessageW(&m, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  EXPECT_EQ(GetForegroundWindow(), hwnd);
}

TEST_F(Paint, ResizingKeepsTheSurfaceTheClientSize) {
  HWND hwnd = Make(WS_POPUP, 20, 20);
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 160, SWP_NOMOVE | SWP_NOZORDER);
  cairo_surface_t* s = layer::WindowSurface(hwnd);
  EXPECT_EQ(cairo_image_surface_get_width(s), 300);
  EXPECT_EQ(cairo_image_surface_get_height(s), 160);
  cairo_surface_destroy(s);
  DestroyWindow(hwnd);
  EXPECT_EQ(layer::WindowSurface(hwnd), nullptr);
  EXPECT_EQ(layer::DcCairo(reinterpret_cast<HDC>(uintptr_t(0x1234))), nullptr);
}

TEST_F(Paint, WindowTakesOverItsRoundRegion) {
  HWND hwnd = Make(WS_POPUP, 300, 160);
  HRGN rgn = CreateRoundRectRgn(0, 0, 301, 161, 4, 4);
  EXPECT_TRUE(PtInRegion(rgn, 150, 80));
  EXPECT_FALSE(PtInRegion(rgn, 0, 0)) << "the corner is cut";
  ASSERT_TRUE(SetWindowRgn(hwnd, rgn, TRUE));
  EXPECT_FALSE(DeleteObject(rgn)) << "the window owns the region now";
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(hwnd, copy), COMPLEXREGION);
  RECT box;
  GetRgnBox(copy, &box);
  EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}), (std::vector<LONG>{0, 0, 301, 161}));
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_FALSE(DeleteObject(copy));
}

TEST_F(Paint, IconsComeFromResourcesOrAreTheDefaultIcon) {
  struct Case {
    int id, size;
    uint32_t middle;  // premultiplied ARGB at the centre; 0: the default icon (any opaque colour)
  } cases[] = {
      {107, 16, 0xFFFF0000u},  // the ICO's 16x16 DIB entry
      {107, 32, 0xFF0000FFu},  // the ICO's 32x32 PNG entry
      {130, 32, 0xFF00FF00u},  // a bare 16x16 PNG, scaled to the asked size
      {999, 24, 0},            // no such resource
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(c.id), IMAGE_ICON, c.size, c.size, 0));
    ASSERT_NE(icon, nullptr);
    cairo_surface_t* s = layer::IconSurface(icon);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(s), c.size);
    EXPECT_EQ(cairo_image_surface_get_height(s), c.size);
    uint32_t middle = Pixel(s, c.size / 2, c.size / 2);
    if (c.middle) EXPECT_EQ(middle, c.middle);
    else EXPECT_EQ(middle >> 24, 0xFFu);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(layer::IconSurface(icon), nullptr);
  }
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(107));
  HWND hwnd = Make();
  EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, LPARAM(icon)), 0);
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), LRESULT(icon));
  DestroyIcon(icon);
}

}  // namespace
