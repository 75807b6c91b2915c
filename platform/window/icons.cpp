// Icons and cursors. An icon is a cairo surface read from the program's icon resource (a PNG, or an ICO whose
// best entry is a PNG or a 32-bit DIB); without a usable resource it is the layer's default icon.
#include <algorithm>
#include <cstring>
#include <numbers>
#include <mutex>
#include <set>

#include "internal.h"
#include "layer/display.h"

using namespace winarea;

namespace {

// An icon handle is a pointer to an Icon; the live set records issued handles so DestroyIcon and
// IconSurface reject unknown or already destroyed ones.
struct Icon {
  cairo_surface_t* surface;
};

struct Icons {
  std::mutex m;
  std::set<Icon*> live;
};
// Allocated once and never deleted, so the set stays usable even during static destruction.
Icons& I() {
  static Icons* icons = new Icons;
  return *icons;
}

struct Bytes {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

// cairo's read callback: it fails rather than return fewer bytes than asked, and since pos never
// exceeds size the subtraction cannot wrap.
cairo_status_t ReadBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* b = static_cast<Bytes*>(closure);
  if (b->size - b->pos < length) return CAIRO_STATUS_READ_ERROR;
  memcpy(out, b->data + b->pos, length);
  b->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

bool IsPng(const unsigned char* p, size_t n) { return n >= 8 && memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0; }

cairo_surface_t* FromPng(const unsigned char* p, size_t n) {
  Bytes b{p, n, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadBytes, &b);
  // cairo returns an error surface instead of null, so it is destroyed here and null returned.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_destroy(s);
  return nullptr;
}

// Little-endian readers; the top byte is widened to uint32_t before the 24-bit shift so it cannot
// reach int's sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// A 32-bit bottom-up DIB of an ICO entry (height counts the colour and mask halves).
cairo_surface_t* FromDib(const unsigned char* p, size_t n) {
  // 40 bytes is the smallest header read. The stored height covers the colour image and the mask,
  // so a 32x32 entry stores 64 and is halved here.
  if (n < 40) return nullptr;
  uint32_t header = Le32(p);
  int32_t width = int32_t(Le32(p + 4)), height = int32_t(Le32(p + 8)) / 2;
  // Only 32 bits per pixel and sizes from 1 to 1024 are taken; pixels start right after the
  // header.
  if (header < 40 || header > n || Le16(p + 14) != 32 || width <= 0 || height <= 0 || width > 1024 || height > 1024)
    return nullptr;
  size_t row = size_t(width) * 4;
  // Colour rows need width*4*height bytes after the header (4096 for 32x32); the mask rows after
  // them are ignored.
  if (n - header < row * size_t(height)) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so destination row y reads source row height-1-y.
    const unsigned char* src = p + header + row * size_t(height - 1 - y);
    auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      uint32_t b = src[x * 4], g = src[x * 4 + 1], r = src[x * 4 + 2], a = src[x * 4 + 3];
      // cairo wants premultiplied alpha: r 200 with a 128 becomes 200*128/255 = 100.
      out[x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);  // premultiplied
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The ICO entry closest to the wanted width (the largest when width is 0).
cairo_surface_t* FromIco(const unsigned char* p, size_t n, int want) {
  // ICO header: reserved 0, type 1, entry count, then one 16-byte directory entry per image.
  if (n < 6 || Le16(p) != 0 || Le16(p + 2) != 1) return nullptr;
  size_t count = Le16(p + 4);
  if (n < 6 + count * 16) return nullptr;
  const unsigned char* best = nullptr;
  int bestWidth = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* e = p + 6 + i * 16;
    // A width byte of 0 means 256.
    int width = e[0] ? e[0] : 256;
    // With want set, the nearest width wins and ties keep the earlier entry: for 16, 32 and 48
    // with want 40, both 32 and 48 are 8 away, so 32 stays. With want 0 the widest wins.
    bool better = !best || (want ? std::abs(width - want) < std::abs(bestWidth - want) : width > bestWidth);
    if (better) best = e, bestWidth = width;
  }
  if (!best) return nullptr;
  uint32_t size = Le32(best + 8), offset = Le32(best + 12);
  // Written as size > n - offset so offset + size cannot overflow.
  if (offset > n || size > n - offset) return nullptr;
  return IsPng(p + offset, size) ? FromPng(p + offset, size) : FromDib(p + offset, size);
}

cairo_surface_t* FromResource(HINSTANCE instance, LPCWSTR name, int want) {
  // Each resource type is tried in turn, and the first resource that decodes wins; resource data
  // belongs to the module and is not freed.
  for (LPCWSTR type : {RT_GROUP_ICON, RT_ICON}) {
    HRSRC found = FindResourceW(instance, name, type);
    if (!found) continue;
    auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(instance, found)));
    DWORD size = SizeofResource(instance, found);
    if (!data) continue;
    if (cairo_surface_t* s = IsPng(data, size) ? FromPng(data, size) : FromIco(data, size, want)) return s;
  }
  return nullptr;
}

// The default icon: a blue rounded square.
cairo_surface_t* DefaultIcon(int size) {
  // Four quarter arcs of radius size/6 at the corners, joined into one outline (radius about 5.3
  // at size 32).
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  double r = size / 6.0;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, r, size - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, r, r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.12, 0.45, 0.85);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

// Scales to the asked size when the caller gave one.
cairo_surface_t* Sized(cairo_surface_t* s, int cx, int cy) {
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // Either dimension 0 or below, or a size that already matches, returns s as it is; otherwise s
  // is destroyed and a new surface returned, so callers use only the result. The axes scale
  // independently.
  if (cx <= 0 || cy <= 0 || (w == cx && h == cy)) return s;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, double(cx) / w, double(cy) / h);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

// The handle takes ownership of the surface, which DestroyIcon frees.
HICON MakeIcon(cairo_surface_t* s) {
  auto* icon = new Icon{s};
  std::lock_guard lock(I().m);
  I().live.insert(icon);
  return reinterpret_cast<HICON>(icon);
}

HICON LoadIconSized(HINSTANCE instance, LPCWSTR name, int cx, int cy) {
  // cx doubles as the wanted ICO width; with no name or no usable resource the default is drawn at
  // cx, or at 32 when cx is not positive.
  cairo_surface_t* s = name ? FromResource(instance, name, cx) : nullptr;
  if (!s) s = DefaultIcon(cx > 0 ? cx : 32);
  return MakeIcon(Sized(s, cx, cy));
}

}  // namespace

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_CURSOR) return LoadCursorW(instance, name);
  if (type != IMAGE_ICON) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // LR_DEFAULTSIZE fills only zero dimensions; without it a zero keeps the image's own size. Other
  // flags are not used.
  if (flags & LR_DEFAULTSIZE) {
    if (cx == 0) cx = GetSystemMetrics(SM_CXICON);
    if (cy == 0) cy = GetSystemMetrics(SM_CYICON);
  }
  return LoadIconSized(instance, name, cx, cy);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return LoadIconSized(instance, name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

BOOL DestroyIcon(HICON icon) {
  Icon* i = reinterpret_cast<Icon*>(icon);
  {
    std::lock_guard lock(I().m);
    // Removing the handle under the lock before freeing makes a second DestroyIcon of the same
    // handle fail instead of freeing twice.
    if (!I().live.erase(i)) {
      SetLastError(ERROR_INVALID_ICON_HANDLE);
      return FALSE;
    }
  }
  cairo_surface_destroy(i->surface);
  delete i;
  return TRUE;
}

// Cursors are the system's shapes, known by id; the handle is the id itself.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // Only integer ids are accepted; the handle is the id, nothing is allocated, so DestroyCursor
  // has nothing to free.
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name));
}

BOOL DestroyCursor(HCURSOR) { return TRUE; }

cairo_surface_t* layer::IconSurface(HICON icon) {
  std::lock_guard lock(I().m);
  Icon* i = reinterpret_cast<Icon*>(icon);
  // The surface stays owned by the icon and is valid until DestroyIcon.
  return I().live.count(i) ? i->surface : nullptr;
}
