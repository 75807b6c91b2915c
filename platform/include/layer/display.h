// The layer's display: each top-level window owns an ARGB32 cairo image surface the size of its client area.
// A window's HDC (BeginPaint, GetDC) draws into it; EndPaint presents the painted area (X11 when DISPLAY is
// set and reachable, nothing off screen).
#pragma once

#include <cairo.h>

#include "../win/window.h"

namespace layer {

// The font of a DC (no other can be selected into one): the desktop's system font. The kit falls back to
// the same family for faces the machine lacks.
constexpr char kSystemFontFamily[] = "WenQuanYi Micro Hei";
constexpr int kSystemFontPixels = 16;

// The cairo context of a DC from BeginPaint or GetDC, clipped to the paint area and translated to the
// window's client origin; owned by the DC (valid until EndPaint / ReleaseDC). Null for a bad DC.
cairo_t* DcCairo(HDC dc);

// The surface of a window's top-level window (a new reference; release it with cairo_surface_destroy),
// or null when hwnd is no window of this process.
cairo_surface_t* WindowSurface(HWND hwnd);

// Whether windows are shown on an X display (false: off screen).
bool DisplayIsX11();

// The surface of an icon from LoadImageW/LoadIconW (borrowed, valid until DestroyIcon), or null.
cairo_surface_t* IconSurface(HICON icon);

}  // namespace layer
