/*
 * Renders the skins' art with cairo into ARGB images and writes it out as PNG strips or looping
 * GIFs. Image owns a surface and the context drawing on it. The helpers turn 0xRRGGBB integers
 * into cairo colours and add or paint rounded rectangles and gradients on any context. DrawStrip
 * paints count cells into one wide image through a callback, clipping and shifting the context to
 * each cell, then saves a PNG. DrawGif paints each frame into its own Image and flattens the
 * pixels onto a background colour. It then builds one palette from the most frequent colour
 * buckets of all frames and writes every frame against that single global colour map, with index 0
 * as the transparent colour.
 */
#include "canvas.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace art {

Image::Image(int width, int height)
    : width_(width), height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {
  // Only the context's status is checked, and cairo reports a failed surface through the context
  // it creates. The round join and cap set next apply to every stroke drawn on this image.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo: cannot create image");
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
}

Image::~Image() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// The flush makes sure all pending drawing has reached the surface's pixels before they are
// encoded.
void Image::SavePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  if (cairo_surface_write_to_png(surface_, path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path);
}

// Takes the red, green and blue bytes of 0xRRGGBB and scales each to 0..1; the top byte is
// ignored.
void SetColor(cairo_t* cr, uint32_t rgb, double alpha) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                        alpha);
}

// Interpolates the blue, green and red bytes separately and rounds each one; the alpha byte of the
// result stays 0. For example, Mix(0x000000, 0xFFFFFF, 0.5) gives 127.5 per channel, which rounds
// to 128, so the result is 0x808080.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is clamped to half the shorter side, so a large r turns the box into a capsule or a
  // circle instead of making the arcs overlap.
  r = std::min({r, w / 2, h / 2});
  // Starting a new sub-path stops the first arc from being joined by a line to any current point.
  // The four quarter arcs then run clockwise on screen from the top-right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void FillRoundRect(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t fill, double alpha) {
  RoundRect(cr, x, y, w, h, r);
  SetColor(cr, fill, alpha);
  cairo_fill(cr);
}

void StrokeRoundRect(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t line, double width) {
  // Cairo centres a stroke on its path, so the box is inset by half the line width to keep the
  // whole line inside x..x+w, y..y+h.
  RoundRect(cr, x + width / 2, y + width / 2, w - width, h - width, r);
  SetColor(cr, line);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, uint32_t top, uint32_t bottom) {
  // The gradient runs from y to y+h in user space and has no horizontal component, so it only
  // varies from top to bottom.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  auto stop = [p](double at, uint32_t c) {
    cairo_pattern_add_color_stop_rgb(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                     (c & 0xFF) / 255.0);
  };
  stop(0, top);
  stop(1, bottom);
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// The image is cellWidth*count pixels wide. Each cell is clipped to its own rectangle and its
// origin is moved there, so the painter draws in cell-local coordinates and cannot spill into a
// neighbouring cell. The save/restore pair discards the clip, the translation and any state the
// painter changed before the next cell is drawn.
void DrawStrip(const std::string& path, int cellWidth, int cellHeight, int count, const CellPainter& draw) {
  Image img(cellWidth * count, cellHeight);
  for (int i = 0; i < count; ++i) {
    cairo_save(img.cr());
    cairo_rectangle(img.cr(), i * cellWidth, 0, cellWidth, cellHeight);
    cairo_clip(img.cr());
    cairo_translate(img.cr(), i * cellWidth, 0);
    draw(img.cr(), i, cellWidth, cellHeight);
    cairo_restore(img.cr());
  }
  img.SavePng(path);
}

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Un-premultiplied pixel flattened on the background; nullopt-like flag for transparent pixels.
struct Pixel {
  bool transparent;
  Rgb rgb;
};

// Alpha below 24 counts as transparent, and the colour of such a pixel is dropped. Because the
// colour is premultiplied, the background is added weighted by 255-a. For example, a=128,
// premultiplied red 128 and background red 255 give 128 + 255*127/255 = 255.
Pixel Flatten(uint32_t argb, Rgb bg) {
  unsigned a = argb >> 24;
  if (a < 24) return {true, {}};
  // Cairo stores premultiplied colour: c = colour * a.
  auto mix = [a](unsigned premul, uint8_t back) {
    return static_cast<uint8_t>(std::min(255u, premul + back * (255 - a) / 255));
  };
  return {false, {mix((argb >> 16) & 0xFF, bg.r), mix((argb >> 8) & 0xFF, bg.g), mix(argb & 0xFF, bg.b)}};
}

// Keeps the top 5 bits of each channel to form a 15-bit key. For example, (200, 100, 8) gives
// (25<<10)|(12<<5)|1 = 25985.
int Bucket(Rgb c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }

struct GifCloser {
  void operator()(GifFileType* f) const {
    int err = 0;
    EGifCloseFile(f, &err);
  }
};

// Popularity quantizer over all frames: index 0 is transparent, up to 255 colours follow.
class Palette {
 public:
  // Each bucket sums its members' channels and counts them. Buckets are sorted by count in
  // descending order, and on equal counts the higher bucket key comes first. Only the 255 most
  // frequent buckets are kept, and each becomes the average colour of its members. Entry 0 is a
  // black placeholder reserved for transparency.
  explicit Palette(const std::vector<std::vector<Pixel>>& frames) {
    std::map<int, std::array<uint64_t, 4>> sums;  // bucket -> r, g, b, count
    for (const auto& f : frames)
      for (const Pixel& p : f) {
        if (p.transparent) continue;
        auto& s = sums[Bucket(p.rgb)];
        s[0] += p.rgb.r, s[1] += p.rgb.g, s[2] += p.rgb.b, s[3] += 1;
      }
    std::vector<std::pair<uint64_t, int>> byCount;
    for (const auto& [bucket, s] : sums) byCount.push_back({s[3], bucket});
    std::sort(byCount.rbegin(), byCount.rend());
    if (byCount.size() > 255) byCount.resize(255);
    colors_.push_back({0, 0, 0});
    for (const auto& [count, bucket] : byCount) {
      const auto& s = sums[bucket];
      colors_.push_back({static_cast<uint8_t>(s[0] / count), static_cast<uint8_t>(s[1] / count),
                         static_cast<uint8_t>(s[2] / count)});
    }
  }

  // The nearest palette entry by squared RGB distance is searched once per bucket and cached, so
  // every pixel in the same bucket gets the same index. Index 0 is never chosen for an opaque
  // pixel.
  GifByteType IndexOf(const Pixel& p) {
    if (p.transparent) return 0;
    int b = Bucket(p.rgb);
    auto it = cache_.find(b);
    if (it != cache_.end()) return it->second;
    int best = 1;
    long bestDist = -1;
    for (size_t i = 1; i < colors_.size(); ++i) {
      long dr = colors_[i].r - p.rgb.r, dg = colors_[i].g - p.rgb.g, db = colors_[i].b - p.rgb.b;
      long d = dr * dr + dg * dg + db * db;
      if (bestDist < 0 || d < bestDist) bestDist = d, best = static_cast<int>(i);
    }
    return cache_[b] = static_cast<GifByteType>(best);
  }

  // Always makes a full 256-entry map; the slots past the palette's colours are filled with black.
  ColorMapObject* MakeMap() const {
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) throw std::runtime_error("giflib: no memory for a colour map");
    for (int i = 0; i < 256; ++i) {
      Rgb c = i < static_cast<int>(colors_.size()) ? colors_[i] : Rgb{0, 0, 0};
      map->Colors[i] = {c.r, c.g, c.b};
    }
    return map;
  }

 private:
  std::vector<Rgb> colors_;
  std::map<int, GifByteType> cache_;
};

}  // namespace

void DrawGif(const std::string& path, int width, int height, int frames, int delayCentis, uint32_t background,
             const FramePainter& draw) {
  // Unpacks 0xRRGGBB; the casts to uint8_t keep only the low byte of each shift.
  Rgb bg{static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
         static_cast<uint8_t>(background)};
  std::vector<std::vector<Pixel>> pixels;
  for (int f = 0; f < frames; ++f) {
    Image img(width, height);
    draw(img.cr(), f, width, height);
    cairo_surface_flush(img.surface());
    const unsigned char* data = cairo_image_surface_get_data(img.surface());
    int stride = cairo_image_surface_get_stride(img.surface());
    std::vector<Pixel> frame;
    frame.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame.push_back(Flatten(reinterpret_cast<const uint32_t*>(data + y * stride)[x], bg));
    pixels.push_back(std::move(frame));
  }
  Palette palette(pixels);

  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(path.c_str(), false, &err));
  if (!gif) throw std::runtime_error("cannot write " + path);
  // Setting GIF89 is needed for the extension blocks written below.
  EGifSetGifVersion(gif.get(), true);
  ColorMapObject* map = palette.MakeMap();
  // The header uses a colour resolution of 8 and background index 0. The map is freed straight
  // after the call, whatever its result.
  int rc = EGifPutScreenDesc(gif.get(), width, height, 8, 0, map);
  GifFreeMapObject(map);
  if (rc != GIF_OK) throw std::runtime_error("giflib: screen descriptor of " + path);

  // Loop for ever (NETSCAPE2.0 application extension).
  const GifByteType loop[] = {1, 0, 0};
  // The data block is sub-block id 1 followed by a 16-bit little-endian loop count of 0, which the
  // GIF convention reads as repeating without end.
  if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif.get(), 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif.get()) != GIF_OK)
    throw std::runtime_error("giflib: loop extension of " + path);

  std::vector<GifByteType> line(width);
  for (const auto& frame : pixels) {
    // Each frame is cleared to the background before the next one, is shown for delayCentis
    // hundredths of a second, and treats index 0 as transparent.
    GraphicsControlBlock gcb{DISPOSE_BACKGROUND, false, delayCentis, 0};
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) != GIF_OK ||
        EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) != GIF_OK)
      throw std::runtime_error("giflib: frame of " + path);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) line[x] = palette.IndexOf(frame[static_cast<size_t>(y) * width + x]);
      if (EGifPutLine(gif.get(), line.data(), width) != GIF_OK) throw std::runtime_error("giflib: line of " + path);
    }
  }
  // While frames are written, the unique_ptr closes the file if an exception is thrown. At the end
  // the file is released and closed by hand so that a failed close is reported.
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &err) != GIF_OK) throw std::runtime_error("giflib: cannot close " + path);
}

}  // namespace art
