/*
 * Draws the voucher page's step icons, result marks, pill buttons and scan animation, and the
 * updater's dialog background, progress bar and button strip. Each voucher step is a StepFiles
 * entry holding a file prefix, the spelling of its waiting suffix and a glyph callback. StepIcon
 * renders that glyph once for each of the four StepState values into a 36 x 36 PNG. The voucher
 * lambda is shared by the animated GIF and the still selection picture, so both show the same
 * sheet.
 */
#include "pages.h"

#include <cmath>

#include "canvas.h"
#include "glyphs.h"

namespace art {

namespace {

using namespace color;

// The order must match tint in StepIcon, which is indexed by the enumerator's value.
enum class StepState { kChecking, kOk, kError, kWaiting };

struct StepFiles {
  const char* prefix;
  const char* waiting;  // the waiting file's own suffix ("waiting" or the skins' "wating")
  // Draws the step's symbol centred on (cx, cy) in a square of side s, in colour c. StepIcon calls
  // it with s = 20 at the icon's centre.
  void (*glyph)(cairo_t*, double cx, double cy, double s, uint32_t c);
};

void StepIcon(const std::string& path, const StepFiles& step, StepState state) {
  static const uint32_t tint[] = {kBlue, kGreen, kRed, kGrey};
  uint32_t c = tint[static_cast<int>(state)];
  Image img(36, 36);
  cairo_t* cr = img.cr();
  cairo_arc(cr, 18, 18, 16.5, 0, 2 * M_PI);
  // Every state gets a faint disc and a ring. Only checking draws the ring at alpha 1 and 2 wide;
  // the other states use 0.55 and 1.2.
  SetColor(cr, c, state == StepState::kWaiting ? 0.12 : 0.14);
  cairo_fill_preserve(cr);
  SetColor(cr, c, state == StepState::kChecking ? 1.0 : 0.55);
  cairo_set_line_width(cr, state == StepState::kChecking ? 2 : 1.2);
  cairo_stroke(cr);
  step.glyph(cr, 18, 18, 20, c);
  // OK and error add a badge of radius 6.5 at (28, 28), over the ring's lower right.
  if (state == StepState::kOk) Badge(cr, 28, 28, 6.5, kGreen, 0);
  if (state == StepState::kError) Badge(cr, 28, 28, 6.5, kRed, 2);
  img.SavePng(path);
}

void Pill(const std::string& path, uint32_t fill) {
  Image img(60, 24);
  FillRoundRect(img.cr(), 0, 0, 60, 24, 12, fill);
  img.SavePng(path);
}

}  // namespace

void DrawVoucherPage(const std::string& pdfDir) {
  // Five steps, each written in four states: 20 PNGs.
  static const StepFiles steps[] = {
      {"verify_pdf_read_sign", "waiting",
       [](cairo_t* cr, double cx, double cy, double s, uint32_t c) { Seal(cr, cx, cy, s * 0.42, c, s * 0.08); }},
      {"verify_pdf_check_sign", "wating",
       [](cairo_t* cr, double cx, double cy, double s, uint32_t c) {
         Shield(cr, cx, cy, s);
         SetColor(cr, c);
         cairo_set_line_width(cr, s * 0.08);
         cairo_stroke(cr);
         GlyphCheck(cr, cx, cy, s * 0.5, c, s * 0.09);
       }},
      {"verify_pdf_check_complete", "waiting",
       [](cairo_t* cr, double cx, double cy, double s, uint32_t c) { Document(cr, cx, cy, s, c, s * 0.08); }},
      {"verify_pdf_read_meta", "waiting",
       [](cairo_t* cr, double cx, double cy, double s, uint32_t c) {
         // Three rows at cy - 0.3s, cy and cy + 0.3s, each a dot with a line to its right. Each
         // row is filled and stroked before the next starts.
         for (int i = 0; i < 3; ++i) {
           SetColor(cr, c);
           cairo_arc(cr, cx - s * 0.32, cy - s * 0.3 + i * s * 0.3, s * 0.06, 0, 2 * M_PI);
           cairo_fill(cr);
           cairo_move_to(cr, cx - s * 0.16, cy - s * 0.3 + i * s * 0.3);
           cairo_line_to(cr, cx + s * 0.4, cy - s * 0.3 + i * s * 0.3);
           cairo_set_line_width(cr, s * 0.08);
           cairo_stroke(cr);
         }
       }},
      {"verify_pdf_check_meta", "wating",
       [](cairo_t* cr, double cx, double cy, double s, uint32_t c) { Magnifier(cr, cx, cy, s, c, s * 0.09); }},
  };
  for (const StepFiles& step : steps) {
    // For example, prefix verify_pdf_check_meta gives verify_pdf_check_meta_checking.png, and with
    // its own suffix verify_pdf_check_meta_wating.png.
    const std::string base = pdfDir + "/" + step.prefix + "_";
    StepIcon(base + "checking.png", step, StepState::kChecking);
    StepIcon(base + "ok.png", step, StepState::kOk);
    StepIcon(base + "error.png", step, StepState::kError);
    StepIcon(base + step.waiting + ".png", step, StepState::kWaiting);
  }

  Pill(pdfDir + "/btn_verify_pdf_ok.png", kGreen);
  Pill(pdfDir + "/btn_verify_pdf_error.png", kRed);

  Image ok(74, 74), bad(74, 74);
  Badge(ok.cr(), 37, 37, 34, kGreen, 0);
  Badge(bad.cr(), 37, 37, 34, kRed, 2);
  ok.SavePng(pdfDir + "/verify_pdf_result_ok.png");
  bad.SavePng(pdfDir + "/verify_pdf_result_error.png");

  // A voucher under a scanning line, with the seal pressed on it.
  auto voucher = [](cairo_t* cr, double w, double h) {
    // The sheet spans 68 percent of the width and 82 percent of the height. A copy offset by 3 is
    // filled first as its shadow.
    double x = w * 0.16, y = h * 0.08, dw = w * 0.68, dh = h * 0.82;
    FillRoundRect(cr, x + 3, y + 3, dw, dh, 4, 0xD5E2EF);
    FillRoundRect(cr, x, y, dw, dh, 4, kWhite);
    StrokeRoundRect(cr, x, y, dw, dh, 4, 0x9DBCDD, 1.5);
    // Five text lines, 11 percent of the sheet apart, the last ending at half width. All five are
    // stroked in one call.
    for (int i = 0; i < 5; ++i) {
      cairo_move_to(cr, x + dw * 0.14, y + dh * (0.16 + i * 0.11));
      cairo_line_to(cr, x + dw * (i == 4 ? 0.5 : 0.86), y + dh * (0.16 + i * 0.11));
    }
    SetColor(cr, 0xB8CDE3);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    Seal(cr, x + dw * 0.66, y + dh * 0.76, w * 0.13, 0xE0463A, 2.5);
  };
  const int frames = 12;
  DrawGif(pdfDir + "/icon_verify_pdf_checking.gif", 122, 128, frames, 9, kWhite,
          [&](cairo_t* cr, int f, double w, double h) {
            voucher(cr, w, h);
            // There is no resting frame here: f = 0 to 11 spans 11 steps. For h = 128, y runs from
            // 12.8 to 112.64.
            double y = h * 0.1 + h * 0.78 * f / (frames - 1);
            cairo_pattern_t* p = cairo_pattern_create_linear(0, y - 20, 0, y);
            cairo_pattern_add_color_stop_rgba(p, 0, 0.1, 0.51, 0.89, 0);
            cairo_pattern_add_color_stop_rgba(p, 1, 0.1, 0.51, 0.89, 0.35);
            // The 20-high band fades in toward the line and is slightly narrower than the
            // 88-percent-wide line drawn over it.
            cairo_rectangle(cr, w * 0.08, y - 20, w * 0.84, 20);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            FillRoundRect(cr, w * 0.06, y - 1, w * 0.88, 3, 1.5, kBlue);
          });

  Image select(140, 140);
  voucher(select.cr(), 140, 140);
  Magnifier(select.cr(), 96, 92, 56, kBlue, 6);
  select.SavePng(pdfDir + "/verify_pdf_select.png");
}

// A white rounded box, then a 31-high header gradient and a one-row divider clipped to the rounded
// shape, then the border stroked last.
void DrawUpdaterDialog(const std::string& dir) {
  Image bg(300, 160);
  cairo_t* cr = bg.cr();
  FillRoundRect(cr, 0, 0, 300, 160, 4, kWhite);
  cairo_save(cr);
  RoundRect(cr, 0, 0, 300, 160, 4);
  cairo_clip(cr);
  VerticalGradient(cr, 0, 0, 300, 31, 0xF1F7FD, 0xDCEBFA);
  cairo_rectangle(cr, 0, 31, 300, 1);
  SetColor(cr, 0xC9DCF0);
  cairo_fill(cr);
  cairo_restore(cr);
  StrokeRoundRect(cr, 0, 0, 300, 160, 4, 0x8FB2D9);
  bg.SavePng(dir + "/download_bg.png");
  Image fore(228, 12);
  VerticalGradient(fore.cr(), 0, 0, 228, 12, 0x45A2F2, kBlue);
  fore.SavePng(dir + "/progress_fore.png");
  // Four cells; s indexes matching fill and border tables.
  DrawStrip(dir + "/button.png", 52, 20, 4, [](cairo_t* c, int s, double w, double h) {
    static const uint32_t fills[] = {0xF7FAFD, 0xE3F0FD, 0xCFE4FA, 0xF0F0F0};
    static const uint32_t lines[] = {kBorder, kBlueLight, kBlue, 0xD0D0D0};
    FillRoundRect(c, 0, 0, w, h, 3, fills[s]);
    StrokeRoundRect(c, 0, 0, w, h, 3, lines[s]);
  });
}

}  // namespace art
