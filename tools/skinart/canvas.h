// Drawing helpers of skinart: images, colours, common shapes, PNG and GIF output.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

// The skins' colour scheme, one home for every colour the images use.
namespace color {
constexpr uint32_t kBlue = 0x1A82E2;       // main accent
constexpr uint32_t kBlueDark = 0x1166BB;   // pressed accent, caption bottom
constexpr uint32_t kBlueLight = 0x4FA3F0;  // hot accent, caption top
constexpr uint32_t kBluePale = 0xEAF3FC;   // header bands of boxes
constexpr uint32_t kGreen = 0x2EB84C;
constexpr uint32_t kOrange = 0xEA9066;
constexpr uint32_t kRed = 0xE5483A;
constexpr uint32_t kGrey = 0xA0A8B2;
constexpr uint32_t kGreyDark = 0x595959;
constexpr uint32_t kBorder = 0xB7C9DD;
constexpr uint32_t kWhite = 0xFFFFFF;
}  // namespace color

// An ARGB image with its drawing context.
class Image {
 public:
  Image(int width, int height);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Writes the image as PNG; throws on failure.
  void SavePng(const std::string& path) const;

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void SetColor(cairo_t* cr, uint32_t rgb, double alpha = 1.0);
// The colour t of the way from a to b.
uint32_t Mix(uint32_t a, uint32_t b, double t);
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void FillRoundRect(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t fill,
                   double alpha = 1.0);
void StrokeRoundRect(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t line,
                     double width = 1.0);
void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, uint32_t top, uint32_t bottom);

// A strip of `count` equal cells side by side; draw(cr, index, cellWidth, cellHeight) paints one cell
// with its origin moved to the cell.
using CellPainter = std::function<void(cairo_t*, int, double, double)>;
void DrawStrip(const std::string& path, int cellWidth, int cellHeight, int count, const CellPainter& draw);

// An animated GIF of `frames` frames; draw(cr, frame, w, h) paints one frame on a transparent image.
// Pixels are flattened on `background`; fully transparent pixels stay transparent.
using FramePainter = std::function<void(cairo_t*, int, double, double)>;
void DrawGif(const std::string& path, int width, int height, int frames, int delayCentis,
             uint32_t background, const FramePainter& draw);

}  // namespace art
