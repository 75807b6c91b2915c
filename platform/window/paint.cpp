// Painting: window surfaces, DCs, update areas, regions and rectangles.
#include <algorithm>
#include <cmath>
#include <set>

#include "internal.h"
#include "layer/display.h"

using namespace winarea;

namespace {

// State behind an HDC: its window, a cairo context, and the clip it was made with. The clip is
// handed back on release as the area to present.
struct Dc {
  HWND hwnd;
  cairo_t* cr;
  RECT paint;  // client coordinates
  bool fromBeginPaint;
};

// A region is one rectangle with optional rounded corners. Corner sizes are never negative once
// created.
struct Region {
  RECT box;
  int ellipseW, ellipseH;
};

// DCs and regions are pointers to these objects; only live ones are accepted. Never destroyed, as the
// window state.
struct Gdi {
  // Guards both sets. When a function holds this and S().m together, this one is taken first.
  std::mutex m;
  std::set<Dc*> dcs;
  std::set<Region*> regions;
};
Gdi& G() {
  static Gdi* gdi = new Gdi;
  return *gdi;
}

// The caller must hold G().m. Only an exact pointer found in the set is accepted, so a stale or
// foreign handle maps to nullptr without being dereferenced.
Dc* LiveDc(HDC dc) {
  auto* d = reinterpret_cast<Dc*>(dc);
  return G().dcs.count(d) ? d : nullptr;
}

// Same rule as LiveDc, applied to the region set.
Region* LiveRegion(HRGN rgn) {
  auto* r = reinterpret_cast<Region*>(rgn);
  return G().regions.count(r) ? r : nullptr;
}

// A cairo context on the top-level surface, translated to hwnd's client origin and clipped to clip.
HDC MakeDc(HWND hwnd, const RECT& clip, bool fromBeginPaint) {
  cairo_t* cr;
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // A child draws into its top-level window's surface.
    Window* top = TopLevel(w);
    // A top-level window without a surface yields no DC.
    if (!top->surface) return nullptr;
    POINT o = ClientOrigin(w), to = ClientOrigin(top);
    cr = cairo_create(top->surface);
    // The shift is the difference of client origins. Example: a child at screen (110, 60) under a
    // top-level at (100, 50) translates by (10, 10).
    cairo_translate(cr, o.x - to.x, o.y - to.y);
  }
  // clip is in client coordinates, since the translation is already applied. S().m is already
  // released here, as only cr is touched.
  cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  cairo_clip(cr);
  auto* d = new Dc{hwnd, cr, clip, fromBeginPaint};
  // The DC becomes a valid handle only once it is in the live set.
  std::lock_guard lock(G().m);
  G().dcs.insert(d);
  return reinterpret_cast<HDC>(d);
}

bool FreeDc(HDC dc, HWND& hwnd, RECT& paint) {
  Dc* d;
  {
    std::lock_guard lock(G().m);
    d = LiveDc(dc);
    if (!d) return false;
    // Removing it from the set first makes a second release of the same handle fail.
    G().dcs.erase(d);
  }
  hwnd = d->hwnd;
  paint = d->paint;
  // Pending drawing is flushed to the surface before the context goes and the area is presented.
  cairo_surface_flush(cairo_get_target(d->cr));
  cairo_destroy(d->cr);
  delete d;
  return true;
}

void Present(HWND hwnd, RECT r) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return;
  Window* top = TopLevel(w);
  POINT o = ClientOrigin(w), to = ClientOrigin(top);
  // r arrives in hwnd's client coordinates and is moved into the top-level surface's coordinates
  // before XPresent.
  OffsetRect(&r, o.x - to.x, o.y - to.y);
  XPresent(top, r);
}

// The client rectangle starts at 0,0 and spans the window size.
RECT ClientRectOf(Window* w) { return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}; }

}  // namespace

namespace winarea {

Window* TopLevel(Window* w) {
  // Climbs while the window is a child. If a parent handle no longer resolves, it stops at the
  // last window found. Callers here hold S().m.
  while (w->child()) {
    Window* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

POINT ClientOrigin(Window* w) {
  // Adds the rect offset of the window and each ancestor, giving screen coordinates. Example: a
  // child at (10, 10) inside a top-level at (100, 50) gives (110, 60).
  POINT p{w->rect.left, w->rect.top};
  while (w->child()) {
    w = Find(w->parent);
    if (!w) break;
    p.x += w->rect.left;
    p.y += w->rect.top;
  }
  return p;
}

void ResizeSurface(Window* w) {
  // Width and height are at least 1, so a zero-sized window still gets a surface.
  int width = std::max(1, int(w->rect.right - w->rect.left)), height = std::max(1, int(w->rect.bottom - w->rect.top));
  // An unchanged size keeps the existing surface and its pixels.
  if (w->surface && cairo_image_surface_get_width(w->surface) == width &&
      cairo_image_surface_get_height(w->surface) == height)
    return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Old pixels are copied at the top-left. Shrinking crops the right and bottom edges.
  if (w->surface) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, w->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(w->surface);
  }
  w->surface = s;
}

void UnionUpdate(Window* w, const RECT& r) {
  RECT clipped, client = ClientRectOf(w);
  // The rectangle is first clipped to the client area. An area wholly outside changes nothing and
  // wakes no queue. Example: client 0,0,100,100 and r -10,-10,50,50 add 0,0,50,50.
  if (!IntersectRect(&clipped, &r, &client)) return;
  // The update area stays one bounding rectangle, so two separate small rectangles grow into their
  // joint box.
  UnionRect(&w->update, &w->update, &clipped);
  w->queue->Wake();
}

// Only regions that SetWindowRgn has removed from the live set come here, so this deletes without
// G().m. A null handle is a no-op.
void FreeWindowRegion(HRGN region) { delete reinterpret_cast<Region*>(region); }

void ReleaseResources(Window* w) {
  XDestroy(w);
  if (w->surface) cairo_surface_destroy(w->surface);
  // Fields are reset so a second call frees nothing twice.
  w->surface = nullptr;
  FreeWindowRegion(w->region);
  w->region = nullptr;
}

}  // namespace winarea

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) return nullptr;
  *paint = PAINTSTRUCT{};
  RECT area;
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // The update area and erase flag are taken and cleared in one locked step, so a later
    // InvalidateRect starts a new update area.
    area = w->update;
    paint->fErase = w->erase;
    w->update = RECT{};
    w->erase = false;
  }
  paint->rcPaint = area;
  // An empty update area still yields a DC, clipped to nothing.
  paint->hdc = MakeDc(hwnd, area, true);
  return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  HWND owner;
  RECT area;
  // FreeDc releases the DC before the owner is compared. On a mismatch nothing is presented and
  // the call returns FALSE.
  if (!FreeDc(paint->hdc, owner, area) || owner != hwnd) return FALSE;
  // Presents the area the DC was clipped to, that is the update area taken by BeginPaint.
  Present(hwnd, area);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  RECT client;
  if (!GetClientRect(hwnd, &client)) return nullptr;
  // The clip is the whole client area, so releasing this DC presents the full window.
  return MakeDc(hwnd, client, false);
}

// Gives the same DC as GetDC, since the client area here is the whole window.
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

// The window argument is ignored, and the DC's own window is presented.
int ReleaseDC(HWND, HDC dc) {
  HWND owner;
  RECT area;
  if (!FreeDc(dc, owner, area)) return 0;
  Present(owner, area);
  return 1;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A null rect invalidates the whole client area.
  UnionUpdate(w, rect ? *rect : ClientRectOf(w));
  // The erase flag only accumulates here. Only BeginPaint clears it.
  if (erase) w->erase = true;
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // The update area is kept as one rectangle; validating part of it keeps the whole.
  RECT both;
  // Example: with an update of 0,0,100,100, validating 0,0,200,200 clears it, validating 0,0,50,50
  // keeps all of it, and a null rect clears it.
  if (!rect || (IntersectRect(&both, rect, &w->update) && EqualRect(&both, &w->update))) w->update = RECT{};
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  {
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Only the window's own visible style is checked here, not its ancestors.
    if (IsRectEmpty(&w->update) || !w->visible()) return TRUE;
  }
  // WM_PAINT is sent synchronously, after the lock is released.
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // The erase argument is ignored. The result says whether an update area is pending.
  if (rect) *rect = w->update;
  return !IsRectEmpty(&w->update);
}

// A plain rectangle is a rounded one with zero corner sizes.
HRGN CreateRectRgn(int left, int top, int right, int bottom) { return CreateRoundRectRgn(left, top, right, bottom, 0, 0); }

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse) {
  // Corners are ordered, so (10,10,0,0) becomes 0,0,10,10. Negative corner sizes become 0.
  auto* r = new Region{RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)},
                       std::max(widthEllipse, 0), std::max(heightEllipse, 0)};
  std::lock_guard lock(G().m);
  G().regions.insert(r);
  return reinterpret_cast<HRGN>(r);
}

// The window takes the region over (as on the platform): a later DeleteObject of it fails harmlessly.
// On screen the region is kept, not applied as a shape.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL) {
  HRGN old;
  {
    // G().m is taken before S().m, the same order as in GetWindowRgn.
    std::lock_guard gdi(G().m);
    // Only a live region or null is accepted. Null removes the window's region.
    if (region && !LiveRegion(region)) return 0;
    std::lock_guard lock(S().m);
    Window* w = Find(hwnd);
    if (!w) return 0;
    old = w->region;
    // Removed from the live set, so DeleteObject no longer accepts it and the window is its only
    // owner.
    if (region) G().regions.erase(reinterpret_cast<Region*>(region));
    w->region = region;
  }
  // The previous region is freed after both locks are released.
  FreeWindowRegion(old);
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  std::lock_guard gdi(G().m);
  Region* dst = LiveRegion(region);
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  // Fails when either handle is unknown or the window has no region of its own.
  if (!dst || !w || !w->region) return 0;
  *dst = *reinterpret_cast<Region*>(w->region);
  // An empty box gives NULLREGION, rounded corners give COMPLEXREGION, and anything else gives
  // SIMPLEREGION.
  return IsRectEmpty(&dst->box) ? NULLREGION : (dst->ellipseW || dst->ellipseH ? COMPLEXREGION : SIMPLEREGION);
}

int GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard gdi(G().m);
  Region* r = LiveRegion(region);
  if (!r || !rect) return 0;
  *rect = r->box;
  return IsRectEmpty(&r->box) ? NULLREGION : (r->ellipseW || r->ellipseH ? COMPLEXREGION : SIMPLEREGION);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  std::lock_guard gdi(G().m);
  Region* r = LiveRegion(region);
  if (!r || !PtInRect(&r->box, POINT{x, y})) return FALSE;
  // Corner radii are half the corner size, capped at the box size. Example: box 0,0,100,50 with
  // corner 20x80 gives rx 10 and ry 25.
  double rx = std::min(r->ellipseW, int(r->box.right - r->box.left)) / 2.0;
  double ry = std::min(r->ellipseH, int(r->box.bottom - r->box.top)) / 2.0;
  // Without rounding, the rectangle test above decides.
  if (rx <= 0 || ry <= 0) return TRUE;
  // Inside unless in a corner square and outside that corner's ellipse.
  double px = x + 0.5, py = y + 0.5;
  // The pixel center is clamped into the inner box, so only points in a corner square land away
  // from their clamp. Example: rx = ry = 10, point (0,0): center (0.5,0.5), clamp (10,10), dx = dy
  // = -0.95, sum 1.805, so outside.
  double cx = px < r->box.left + rx ? r->box.left + rx : (px > r->box.right - rx ? r->box.right - rx : px);
  double cy = py < r->box.top + ry ? r->box.top + ry : (py > r->box.bottom - ry ? r->box.bottom - ry : py);
  double dx = (px - cx) / rx, dy = (py - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard gdi(G().m);
  Region* r = LiveRegion(reinterpret_cast<HRGN>(object));
  // Only live regions are deleted. DCs, window-owned regions and any other handle give FALSE.
  if (!r) return FALSE;
  G().regions.erase(r);
  delete r;
  return TRUE;
}

cairo_t* layer::DcCairo(HDC dc) {
  std::lock_guard lock(G().m);
  Dc* d = LiveDc(dc);
  // The context is valid only until the DC is released by ReleaseDC or EndPaint.
  return d ? d->cr : nullptr;
}

cairo_surface_t* layer::WindowSurface(HWND hwnd) {
  std::lock_guard lock(S().m);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  Window* top = TopLevel(w);
  // A child shares its top-level window's surface. The added reference is the caller's to drop
  // with cairo_surface_destroy.
  return top->surface ? cairo_surface_reference(top->surface) : nullptr;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

// Null counts as empty, and so does a zero or negative width or height.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL PtInRect(const RECT* rect, POINT p) {
  // Right and bottom are exclusive: 0,0,10,10 contains (9,9) but not (10,0).
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// Each side moves outward by dx or dy, so negative values shrink the rectangle.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Touching rectangles such as 0..10 and 10..20 do not intersect. An empty result is stored as
  // all zeros.
  if (IsRectEmpty(&r)) {
    *dst = RECT{};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty input is skipped rather than stretching the union to its corner. Example: 0,0,0,0
  // joined with 5,5,10,10 gives 5,5,10,10, not 0,0,10,10.
  if (IsRectEmpty(a)) {
    *dst = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(dst);
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
