/*
 * Draws the skins' small vector icons with cairo. Each icon is centred on (cx, cy), and its
 * geometry is given as fractions of a size s (or a radius r), so the same icon scales to any cell.
 * Most functions build a path and consume it themselves with a fill or with Stroke, which sets the
 * colour and width before stroking. Shield only builds a path and leaves painting to its caller.
 * Compound icons reuse smaller ones: Badge puts a glyph on a filled disc, WarningTriangle and
 * HelpCircle embed the exclamation and question glyphs, and Emblem nests two shields under a check
 * mark. Several inner marks use fixed colours from art::color rather than the colour passed in.
 */
#include "glyphs.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"

namespace art {

namespace {

// Consumes the whole current path, so callers add every segment first and then draw them all with
// one stroke.
void Stroke(cairo_t* cr, uint32_t c, double width) {
  SetColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

}  // namespace

// A short stroke down to the right followed by a long one up to the right. With s=20 the points
// relative to the centre are (-6.4, 0.4), (-1.6, 5.2) and (6.8, -4.4).
void GlyphCheck(cairo_t* cr, double cx, double cy, double s, uint32_t c, double width) {
  cairo_move_to(cr, cx - s * 0.32, cy + s * 0.02);
  cairo_line_to(cr, cx - s * 0.08, cy + s * 0.26);
  cairo_line_to(cr, cx + s * 0.34, cy - s * 0.22);
  Stroke(cr, c, width);
}

// Two diagonals running d=0.26s out from the centre, for example ±5.2 when s=20. The second
// move_to keeps the two lines separate in one path.
void GlyphCross(cairo_t* cr, double cx, double cy, double s, uint32_t c, double width) {
  double d = s * 0.26;
  cairo_move_to(cr, cx - d, cy - d);
  cairo_line_to(cr, cx + d, cy + d);
  cairo_move_to(cr, cx + d, cy - d);
  cairo_line_to(cr, cx - d, cy + d);
  Stroke(cr, c, width);
}

void GlyphExclamation(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  SetColor(cr, c);
  double w = s * 0.13;
  RoundRect(cr, cx - w / 2, cy - s * 0.34, w, s * 0.44, w / 2);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy + s * 0.28, w * 0.62, 0, 2 * M_PI);
  cairo_fill(cr);
}

// The arc sweeps 1.3π, from 1.05π to 2.35π, clockwise on screen because cairo's y axis points
// down. The line_to then drops from the arc's end to cy+0.12s. The dot's radius scales with the
// stroke width, not with s.
void GlyphQuestion(cairo_t* cr, double cx, double cy, double s, uint32_t c, double width) {
  cairo_arc(cr, cx, cy - s * 0.14, s * 0.17, M_PI * 1.05, M_PI * 2.35);
  cairo_line_to(cr, cx, cy + s * 0.12);
  Stroke(cr, c, width);
  SetColor(cr, c);
  cairo_arc(cr, cx, cy + s * 0.30, width * 0.62, 0, 2 * M_PI);
  cairo_fill(cr);
}

// The inverse of the exclamation glyph: the dot sits above at cy-0.26s and the bar hangs below it,
// from cy-0.10s to cy+0.34s.
void GlyphInfo(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  SetColor(cr, c);
  double w = s * 0.13;
  cairo_arc(cr, cx, cy - s * 0.26, w * 0.65, 0, 2 * M_PI);
  cairo_fill(cr);
  RoundRect(cr, cx - w / 2, cy - s * 0.10, w, s * 0.44, w / 2);
  cairo_fill(cr);
}

// The glyph box is the disc's diameter, and the stroke width has a floor of 1.4. Mark 0 is a
// check, 1 an exclamation, 2 a cross at 0.9 size and 3 a question; any other value draws the info
// glyph. For example, r=8 gives s=16 and w=max(1.4, 2.08)=2.08.
void Badge(cairo_t* cr, double cx, double cy, double r, uint32_t fill, int mark) {
  SetColor(cr, fill);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  double s = r * 2, w = std::max(1.4, r * 0.26);
  switch (mark) {
    case 0: GlyphCheck(cr, cx, cy, s, color::kWhite, w); break;
    case 1: GlyphExclamation(cr, cx, cy, s, color::kWhite); break;
    case 2: GlyphCross(cr, cx, cy, s * 0.9, color::kWhite, w); break;
    case 3: GlyphQuestion(cr, cx, cy, s, color::kWhite, w); break;
    default: GlyphInfo(cr, cx, cy, s, color::kWhite); break;
  }
}

// A height of 0.86s gives close to an equilateral triangle. fill_preserve keeps the path so it can
// be stroked in the same colour, which widens the shape by half the line width and follows the
// context's line join. The exclamation is scaled to 0.7 and moved down 0.1s to sit in the wider
// lower part.
void WarningTriangle(cairo_t* cr, double cx, double cy, double s, uint32_t fill) {
  double h = s * 0.86;
  cairo_move_to(cr, cx, cy - h / 2);
  cairo_line_to(cr, cx + s / 2, cy + h / 2);
  cairo_line_to(cr, cx - s / 2, cy + h / 2);
  cairo_close_path(cr);
  SetColor(cr, fill);
  cairo_set_line_width(cr, s * 0.08);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
  GlyphExclamation(cr, cx, cy + s * 0.1, s * 0.7, color::kWhite);
}

// Builds the outline without painting it. Four Bézier curves go from the top point to the right
// shoulder at top+0.08s, down to the bottom point, and mirror back up the left side. The shield is
// 0.8s wide and 0.94s tall.
void Shield(cairo_t* cr, double cx, double cy, double s) {
  double w = s * 0.8, top = cy - s * 0.46, bottom = cy + s * 0.48;
  cairo_move_to(cr, cx, top);
  cairo_curve_to(cr, cx + w * 0.25, top + s * 0.1, cx + w * 0.4, top + s * 0.1, cx + w / 2, top + s * 0.08);
  cairo_curve_to(cr, cx + w / 2, cy + s * 0.2, cx + w * 0.3, cy + s * 0.36, cx, bottom);
  cairo_curve_to(cr, cx - w * 0.3, cy + s * 0.36, cx - w / 2, cy + s * 0.2, cx - w / 2, top + s * 0.08);
  cairo_curve_to(cr, cx - w * 0.4, top + s * 0.1, cx - w * 0.25, top + s * 0.1, cx, top);
  cairo_close_path(cr);
}

// Sixteen arcs, each π/8 wide, alternate between the outer radius 0.46s and the inner radius
// 0.36s, with 0.08 rad trimmed from both ends. cairo_arc joins each arc to the end of the previous
// one with a straight line, and those lines form the flanks of the teeth. The first move_to keeps
// a line from any earlier current point out of the path.
void Gear(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  const int teeth = 8;
  double ro = s * 0.46, ri = s * 0.36;
  for (int i = 0; i < teeth * 2; ++i) {
    double a0 = i * M_PI / teeth, a1 = (i + 1) * M_PI / teeth;
    double r = (i % 2 == 0) ? ro : ri;
    if (i == 0) cairo_move_to(cr, cx + r * cos(a0 + 0.08), cy + r * sin(a0 + 0.08));
    cairo_arc(cr, cx, cy, r, a0 + 0.08, a1 - 0.08);
  }
  cairo_close_path(cr);
  // The hole is a separate sub-path drawn in the opposite direction to the outline, so the fill's
  // default winding rule leaves it empty.
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, cx, cy, s * 0.15, 2 * M_PI, 0);
  SetColor(cr, c);
  cairo_fill(cr);
}

// The handle's outline is stroked first, and the filled body then covers its lower end, since the
// handle reaches y+0.05s. The CLEAR operator erases a band 0.05s tall through the body to
// transparent. The operator is set back to OVER so that the latch, which spans the band, and any
// later drawing composite normally.
void Toolbox(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  double w = s * 0.86, h = s * 0.56, x = cx - w / 2, y = cy - h / 2 + s * 0.1;
  RoundRect(cr, cx - s * 0.17, y - s * 0.17, s * 0.34, s * 0.22, s * 0.05);
  Stroke(cr, c, s * 0.07);
  FillRoundRect(cr, x, y, w, h, s * 0.07, c);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, x, y + h * 0.38, w, s * 0.05);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  FillRoundRect(cr, cx - s * 0.08, y + h * 0.28, s * 0.16, s * 0.14, s * 0.03, c);
}

// Everything goes into one stroke: the outline with its top-right corner cut, the fold lines of
// the dog-ear, and three text lines at 0.38, 0.54 and 0.70 of the height. The last text line stops
// at 0.55 of the width.
void Document(cairo_t* cr, double cx, double cy, double s, uint32_t c, double lineWidth) {
  double w = s * 0.66, h = s * 0.86, x = cx - w / 2, y = cy - h / 2, fold = s * 0.2;
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + w - fold, y);
  cairo_line_to(cr, x + w, y + fold);
  cairo_line_to(cr, x + w, y + h);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
  cairo_move_to(cr, x + w - fold, y);
  cairo_line_to(cr, x + w - fold, y + fold);
  cairo_line_to(cr, x + w, y + fold);
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, x + w * 0.2, y + h * (0.38 + i * 0.16));
    cairo_line_to(cr, x + w * (i == 2 ? 0.55 : 0.8), y + h * (0.38 + i * 0.16));
  }
  Stroke(cr, c, lineWidth);
}

void Seal(cairo_t* cr, double cx, double cy, double r, uint32_t c, double lineWidth) {
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  Stroke(cr, c, lineWidth);
  // Five-pointed star inside.
  double ro = r * 0.55, ri = ro * 0.42;
  for (int i = 0; i < 10; ++i) {
    double a = -M_PI / 2 + i * M_PI / 5, rr = (i % 2 == 0) ? ro : ri;
    if (i == 0) cairo_move_to(cr, cx + rr * cos(a), cy + rr * sin(a));
    else cairo_line_to(cr, cx + rr * cos(a), cy + rr * sin(a));
  }
  cairo_close_path(cr);
  SetColor(cr, c);
  cairo_fill(cr);
}

// The body polygon is filled, then the handle is stroked, then two sound arcs of radius 0.16s and
// 0.28s are stroked around the same centre, each spanning ±60°. Each Stroke consumes only the
// segments added since the previous paint.
void Megaphone(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  double x = cx - s * 0.38;
  cairo_move_to(cr, x, cy - s * 0.1);
  cairo_line_to(cr, x + s * 0.2, cy - s * 0.1);
  cairo_line_to(cr, x + s * 0.56, cy - s * 0.34);
  cairo_line_to(cr, x + s * 0.56, cy + s * 0.3);
  cairo_line_to(cr, x + s * 0.2, cy + s * 0.08);
  cairo_line_to(cr, x, cy + s * 0.08);
  cairo_close_path(cr);
  SetColor(cr, c);
  cairo_fill(cr);
  cairo_move_to(cr, x + s * 0.08, cy + s * 0.08);
  cairo_line_to(cr, x + s * 0.16, cy + s * 0.34);
  Stroke(cr, c, s * 0.08);
  cairo_arc(cr, x + s * 0.6, cy - s * 0.02, s * 0.16, -M_PI / 3, M_PI / 3);
  Stroke(cr, c, s * 0.06);
  cairo_arc(cr, x + s * 0.6, cy - s * 0.02, s * 0.28, -M_PI / 3, M_PI / 3);
  Stroke(cr, c, s * 0.06);
}

// The links are added in a frame rotated by -45° around the centre. Two capsules 0.5s long overlap
// by 0.12s at the origin. Cairo keeps a path in device space, so the restore leaves the links
// rotated, while the line width is then measured in the caller's unrotated frame.
void Chain(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, -M_PI / 4);
  double w = s * 0.5, h = s * 0.26;
  RoundRect(cr, -w + s * 0.06, -h / 2, w, h, h / 2);
  RoundRect(cr, -s * 0.06, -h / 2, w, h, h / 2);
  cairo_restore(cr);
  Stroke(cr, c, s * 0.08);
}

// The ring has a radius of 0.42s. The question mark is drawn at 0.8 size, nudged 0.02s down, and
// stroked at 0.08s.
void HelpCircle(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  cairo_arc(cr, cx, cy, s * 0.42, 0, 2 * M_PI);
  Stroke(cr, c, s * 0.07);
  GlyphQuestion(cr, cx, cy + s * 0.02, s * 0.8, c, s * 0.08);
}

// The lens is centred 0.08s up and left of the centre with a radius of 0.26s. The handle starts
// about 0.27s from the lens centre, just outside the ring. Its move_to keeps the handle from being
// joined to the point where the circle ends.
void Magnifier(cairo_t* cr, double cx, double cy, double s, uint32_t c, double lineWidth) {
  cairo_arc(cr, cx - s * 0.08, cy - s * 0.08, s * 0.26, 0, 2 * M_PI);
  cairo_move_to(cr, cx + s * 0.11, cy + s * 0.11);
  cairo_line_to(cr, cx + s * 0.36, cy + s * 0.36);
  Stroke(cr, c, lineWidth);
}

// The body is filled; the connector above it is outlined with a fixed 0.5 corner radius and a
// stroke at least 1 wide; a white dot sits on the body.
void UsbKey(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  double w = s * 0.44;
  FillRoundRect(cr, cx - w / 2, cy - s * 0.12, w, s * 0.6, s * 0.08, c);
  RoundRect(cr, cx - w * 0.35, cy - s * 0.48, w * 0.7, s * 0.38, 0.5);
  Stroke(cr, c, std::max(1.0, s * 0.08));
  SetColor(cr, color::kWhite);
  cairo_arc(cr, cx, cy + s * 0.2, s * 0.08, 0, 2 * M_PI);
  cairo_fill(cr);
}

// The frame and the text lines use fixed widths of 1.2, 1.0 and 1.4 and a fixed half-unit inset,
// so they do not grow with s. The round seal and its two ribbon tails are always orange, whatever
// c is.
void Certificate(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  double w = s * 0.9, h = s * 0.62, x = cx - w / 2, y = cy - s * 0.42;
  RoundRect(cr, x + 0.5, y + 0.5, w - 1, h, 1);
  Stroke(cr, c, 1.2);
  cairo_move_to(cr, x + w * 0.18, y + h * 0.35);
  cairo_line_to(cr, x + w * 0.6, y + h * 0.35);
  cairo_move_to(cr, x + w * 0.18, y + h * 0.65);
  cairo_line_to(cr, x + w * 0.45, y + h * 0.65);
  Stroke(cr, c, 1.0);
  SetColor(cr, color::kOrange);
  cairo_arc(cr, x + w * 0.76, y + h * 0.7, s * 0.16, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, x + w * 0.7, y + h * 0.8);
  cairo_line_to(cr, x + w * 0.66, cy + s * 0.46);
  cairo_move_to(cr, x + w * 0.82, y + h * 0.8);
  cairo_line_to(cr, x + w * 0.86, cy + s * 0.46);
  Stroke(cr, color::kOrange, 1.4);
}

// Each of the three pin lines crosses the whole icon at 0.92s, and only the ends beyond the body
// show, because the body has the same colour. The white core is filled after the stroke so it
// hides where the lines cross in the middle.
void Chip(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  double w = s * 0.56;
  FillRoundRect(cr, cx - w / 2, cy - w / 2, w, w, s * 0.06, c);
  for (int i = 0; i < 3; ++i) {
    double o = -w / 3 + i * w / 3;
    cairo_move_to(cr, cx + o, cy - s * 0.46);
    cairo_line_to(cr, cx + o, cy + s * 0.46);
    cairo_move_to(cr, cx - s * 0.46, cy + o);
    cairo_line_to(cr, cx + s * 0.46, cy + o);
  }
  Stroke(cr, c, std::max(1.0, s * 0.07));
  FillRoundRect(cr, cx - w * 0.25, cy - w * 0.25, w * 0.5, w * 0.5, 1, color::kWhite);
}

// The screen outline, the stand post and the base are all drawn in one stroke, with a width of at
// least 1.2.
void Monitor(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  RoundRect(cr, cx - s * 0.44, cy - s * 0.38, s * 0.88, s * 0.6, s * 0.08);
  cairo_move_to(cr, cx, cy + s * 0.22);
  cairo_line_to(cr, cx, cy + s * 0.38);
  cairo_move_to(cr, cx - s * 0.22, cy + s * 0.4);
  cairo_line_to(cr, cx + s * 0.22, cy + s * 0.4);
  Stroke(cr, c, std::max(1.2, s * 0.09));
}

// A chevron whose direction is set by d. With up the apex is at cy-0.18s and the arms end at
// cy+0.14s; otherwise both are mirrored across cy.
void Arrow(cairo_t* cr, double cx, double cy, double s, uint32_t c, bool up) {
  double d = up ? -1 : 1;
  cairo_move_to(cr, cx - s * 0.32, cy - d * s * 0.14);
  cairo_line_to(cr, cx, cy + d * s * 0.18);
  cairo_line_to(cr, cx + s * 0.32, cy - d * s * 0.14);
  Stroke(cr, c, std::max(1.4, s * 0.14));
}

// A white shield is drawn, then a blue shield at 0.72 of its size with the same centre, which
// leaves a white border. The check on top is drawn at half size.
void Emblem(cairo_t* cr, double cx, double cy, double s) {
  Shield(cr, cx, cy, s);
  SetColor(cr, color::kWhite);
  cairo_fill(cr);
  Shield(cr, cx, cy, s * 0.72);
  SetColor(cr, color::kBlue);
  cairo_fill(cr);
  GlyphCheck(cr, cx, cy, s * 0.5, color::kWhite, std::max(1.5, s * 0.09));
}

}  // namespace art
