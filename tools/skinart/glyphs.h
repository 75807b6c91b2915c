// Vector glyphs of the skins' icons. Each draws centred on (cx, cy) in a square of side s, in colour c.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace art {

void GlyphCheck(cairo_t* cr, double cx, double cy, double s, uint32_t c, double width);
void GlyphCross(cairo_t* cr, double cx, double cy, double s, uint32_t c, double width);
void GlyphExclamation(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void GlyphQuestion(cairo_t* cr, double cx, double cy, double s, uint32_t c, double width);
void GlyphInfo(cairo_t* cr, double cx, double cy, double s, uint32_t c);

// Filled badge: a disc with a white mark (0 check, 1 exclamation, 2 cross, 3 question, 4 info).
void Badge(cairo_t* cr, double cx, double cy, double r, uint32_t fill, int mark);
void WarningTriangle(cairo_t* cr, double cx, double cy, double s, uint32_t fill);

void Shield(cairo_t* cr, double cx, double cy, double s);  // path only
void Gear(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Toolbox(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Document(cairo_t* cr, double cx, double cy, double s, uint32_t c, double lineWidth);
void Seal(cairo_t* cr, double cx, double cy, double r, uint32_t c, double lineWidth);
void Megaphone(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Chain(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void HelpCircle(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Magnifier(cairo_t* cr, double cx, double cy, double s, uint32_t c, double lineWidth);
void UsbKey(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Certificate(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Chip(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Monitor(cairo_t* cr, double cx, double cy, double s, uint32_t c);
void Arrow(cairo_t* cr, double cx, double cy, double s, uint32_t c, bool up);
void Emblem(cairo_t* cr, double cx, double cy, double s);  // the product's logo

}  // namespace art
