/*
 * Answers GetTextMetricsW with metrics of the layer's system font, measured once with Pango on a
 * 1x1 Cairo image surface. The device context is only checked for null, so every valid DC gets the
 * same values. Ascent and descent come from Pango's font metrics; character widths and the line
 * advance come from laying out sample strings.
 */
#include <pango/pangocairo.h>
#include <windows.h>

#include <algorithm>

#include "layer/display.h"

namespace {

// The logical size in pixels of a text in the system font, laid out in one line.
void Measure(PangoLayout* layout, const char* text, int& width, int& height) {
  pango_layout_set_text(layout, text, -1);
  PangoRectangle logical;
  // The logical rectangle includes line spacing, which the ink rectangle (skipped with nullptr)
  // would not.
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  width = logical.width;
  height = logical.height;
}

struct SystemFontMetrics {
  TEXTMETRICW tm{};
  SystemFontMetrics() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(layer::kSystemFontFamily);
    pango_font_description_set_absolute_size(font, layer::kSystemFontPixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    PangoFontMetrics* metrics = pango_context_get_metrics(pango_layout_get_context(layout), font, nullptr);
    int ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics));
    int descent = PANGO_PIXELS(pango_font_metrics_get_descent(metrics));
    int narrow = 0, wide = 0, line = 0, lines = 0, unused = 0;
    Measure(layout, "x", narrow, line);
    Measure(layout, "\xE4\xB8\xAD", wide, unused);  // a full-width character
    Measure(layout, "x\nx", unused, lines);         // two lines: their difference is the line advance
    tm.tmAscent = ascent;
    tm.tmDescent = descent;
    tm.tmHeight = ascent + descent;
    tm.tmExternalLeading = std::max(0, lines - line - tm.tmHeight);
    // The height beyond the nominal pixel size counts as internal leading, e.g. height 17 at 14
    // pixels gives 3; never negative.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - layer::kSystemFontPixels);
    tm.tmAveCharWidth = narrow;
    tm.tmMaxCharWidth = std::max(narrow, wide);
    tm.tmWeight = FW_NORMAL;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFF;
    tm.tmDefaultChar = 0x3F;
    tm.tmBreakChar = 0x20;
    tm.tmCharSet = GB2312_CHARSET;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

}  // namespace

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  if (!dc || !metrics) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Built on the first valid call and kept for the process; C++ makes that initialization happen
  // once even across threads.
  static const SystemFontMetrics system;
  *metrics = system.tm;
  return TRUE;
}
