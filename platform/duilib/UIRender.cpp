#include "UIRender.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "UIManager.h"
#include "UIResource.h"
#include "UIUtil.h"
#include "layer/display.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig and pango keep their font caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n";
}
// Those suppressions are expected: a run without leaks prints no table of them.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace DuiLib {

namespace {

// The skins name Windows fonts; WenQuanYi Micro Hei stands in for them (and carries the CJK glyphs).
const char* kFallbackFamily = layer::kSystemFontFamily;

bool IsTagChar(wchar_t c) { return std::wcschr(L"bcfiuan", c) != nullptr && c != 0; }

const TFontInfo& FontOf(CPaintManagerUI* pm, int font) {
  static const TFontInfo kDefault;
  if (!pm) return kDefault;
  return *pm->GetFontInfo(font);
}

// Only what can be seen is laid out: a line shows far fewer characters than these on any screen, and a
// wrapped text of more would be taller than any list is scrolled. A longer text (from a server, say) is
// drawn cut, so that its layout never costs more than a screenful.
constexpr size_t kMaxLineChars = 4096;
constexpr size_t kMaxWrappedChars = 65536;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The most characters of a text that rc can show in a font of `size` pixels (the smallest the text uses):
// no glyph is narrower than an eighth of its size, spaces included, nor a line lower than the size, and a
// line may be cut at either edge. No more of a text is read or laid out, whatever its glyphs, so a label
// costs a paint as a few of its lines do. A measure (DT_CALCRECT) is not bounded by the rectangle's height
// and lays out up to the caps.
size_t ShownChars(const RECT& rc, int size, UINT style) {
  bool wrap = (style & DT_WORDBREAK) && !(style & DT_SINGLELINE);
  size_t cap = wrap ? kMaxWrappedChars : kMaxLineChars;
  if (style & DT_CALCRECT) return cap;
  size_t px = static_cast<size_t>(std::max(1, size));
  size_t perLine = static_cast<size_t>(std::max(0, Width(rc))) * 8 / px + 1;
  size_t lines = static_cast<size_t>(std::max(0, Height(rc))) / px + 2;
  return std::min(cap, perLine * lines);
}

// The bytes of the first `chars` characters of a UTF-8 text.
size_t Utf8Prefix(const std::string& utf8, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; i < utf8.size() && n < chars; ++n) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// With DT_CALCRECT, sets rc to the layout's extent; otherwise shows the layout at (x, y) clipped to rc, in
// the colour given (markup spans carry their own). Frees the layout.
void ShowOrMeasure(cairo_t* cr, PangoLayout* layout, RECT& rc, UINT style, int x, int y, const DWORD* color) {
  if (style & DT_CALCRECT) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    rc.right = rc.left + logical.width;
    rc.bottom = rc.top + logical.height;
  } else {
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, Width(rc), Height(rc));
    cairo_clip(cr);
    if (color) CRenderEngine::SetSourceColor(cr, *color, true);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  g_object_unref(layout);
}

// A layout for rc of the text's first `bytes` bytes.
PangoLayout* NewLayout(cairo_t* cr, const RECT& rc, const std::string& utf8, size_t bytes,
                       PangoFontDescription* desc, UINT style, PangoAttrList* attrs) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, desc);
  bool wrap = (style & DT_WORDBREAK) && !(style & DT_SINGLELINE);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(bytes));
  if (attrs) pango_layout_set_attributes(layout, attrs);
  int w = std::max(0, Width(rc));
  PangoAlignment align = (style & DT_CENTER) ? PANGO_ALIGN_CENTER : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                                       : PANGO_ALIGN_LEFT;
  if (style & DT_SINGLELINE) pango_layout_set_single_paragraph_mode(layout, TRUE);
  if (wrap) {
    pango_layout_set_width(layout, w * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align);
    if (style & DT_END_ELLIPSIS) {
      pango_layout_set_height(layout, std::max(1, Height(rc)) * PANGO_SCALE);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  } else if (style & DT_END_ELLIPSIS) {
    pango_layout_set_width(layout, w * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, align);
  }
  return layout;
}

// Whether a layout of a prefix reaches past rc as far again: it is ellipsized, or its one line is twice
// rc's width, or its lines above the last (the only one a longer text could end otherwise) reach twice
// rc's height. rc then shows what the whole text would show, also centred while it is no larger.
bool ReachesPast(PangoLayout* layout, const RECT& rc, UINT style) {
  if (pango_layout_is_ellipsized(layout)) return true;
  PangoRectangle logical, last;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  if (style & DT_SINGLELINE) return logical.width >= 2 * Width(rc);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, pango_layout_get_line_count(layout) - 1);
  pango_layout_line_get_pixel_extents(line, nullptr, &last);
  return logical.height - last.height >= 2 * Height(rc);
}

// Lays out for rc as much of the text as it shows: a prefix of the characters that fill rc twice at half
// the font's size each, doubled until its layout reaches past rc as far again, or the whole text (the
// caller keeps to ShownChars). A measure lays out the whole text. Returns the layout and the top-left where
// it is drawn.
PangoLayout* MakeLayout(cairo_t* cr, const RECT& rc, const std::string& utf8, int size,
                        PangoFontDescription* desc, UINT style, PangoAttrList* attrs, int& x, int& y) {
  size_t px = static_cast<size_t>(std::max(1, size));
  size_t chars = (style & DT_CALCRECT)
                     ? utf8.size()
                     : (std::max(0, Width(rc)) * 2 / px + 1) * (std::max(0, Height(rc)) * 2 / px + 2);
  size_t bytes = Utf8Prefix(utf8, chars);
  PangoLayout* layout = NewLayout(cr, rc, utf8, bytes, desc, style, attrs);
  while (bytes < utf8.size() && !ReachesPast(layout, rc, style)) {
    g_object_unref(layout);
    chars *= 2;
    bytes = Utf8Prefix(utf8, chars);
    layout = NewLayout(cr, rc, utf8, bytes, desc, style, attrs);
  }
  int w = std::max(0, Width(rc));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  x = rc.left;
  if (pango_layout_get_width(layout) < 0) {
    if (style & DT_CENTER) x += (w - logical.width) / 2;
    else if (style & DT_RIGHT) x += w - logical.width;
  }
  y = rc.top;
  if (style & DT_VCENTER) y += (Height(rc) - logical.height) / 2;
  else if (style & DT_BOTTOM) y += Height(rc) - logical.height;
  return layout;
}

cairo_t* MeasureContext() {
  thread_local cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  thread_local cairo_t* cr = cairo_create(s);
  return cr;
}

struct ImageSpec {
  std::wstring file;
  RECT source{0, 0, 0, 0};
  RECT corner{0, 0, 0, 0};
  RECT dest{0, 0, 0, 0};
  bool hasSource = false, hasDest = false;
  int fade = 255;
};

bool ParseImageSpec(const wchar_t* image, ImageSpec& spec) {
  std::wstring s(image ? image : L"");
  if (s.find(L'=') == std::wstring::npos) {
    spec.file = s;
    return !s.empty();
  }
  bool ok = ForEachQuotedPair(s.c_str(), [&](const std::wstring& name, const std::wstring& value) {
    if (name == L"file" || name == L"res") spec.file = value;
    else if (name == L"source") { spec.source = ParseRect(value.c_str()); spec.hasSource = true; }
    else if (name == L"corner") spec.corner = ParseRect(value.c_str());
    else if (name == L"dest") { spec.dest = ParseRect(value.c_str()); spec.hasDest = true; }
    else if (name == L"fade") spec.fade = std::clamp(ParseInt(value.c_str()), 0, 255);
  });
  return ok && !spec.file.empty();
}

}  // namespace

std::vector<TMarkupRun> ParseMarkup(const wchar_t* text, std::vector<CDuiString>* links, size_t maxChars) {
  std::vector<TMarkupRun> runs;
  size_t chars = 0;  // of the runs and pending
  std::vector<DWORD> colors;
  std::vector<int> fonts;
  int bold = 0, italic = 0, underline = 0, link = -1, linkCount = 0;
  std::wstring pending;
  auto flush = [&] {
    if (pending.empty()) return;
    TMarkupRun r;
    r.text = pending;
    r.hasColor = !colors.empty();
    r.color = colors.empty() ? 0 : colors.back();
    r.font = fonts.empty() ? -1 : fonts.back();
    r.bold = bold > 0;
    r.italic = italic > 0;
    r.underline = underline > 0;
    r.link = link;
    runs.push_back(r);
    pending.clear();
  };
  std::wstring_view s(text ? text : L"");
  // The first '}' and '>' at or after the last place looked from, so that the text is searched once.
  size_t braceEnd = 0, angleEnd = 0;
  size_t i = 0;
  while (i < s.size() && chars < maxChars) {
    wchar_t c = s[i];
    if ((c == L'{' || c == L'<') && i + 1 < s.size() && s[i + 1] == c) {
      pending += c;
      ++chars;
      i += 2;
      continue;
    }
    if (c == L'{' || c == L'<') {
      wchar_t closer = c == L'{' ? L'}' : L'>';
      size_t& end = c == L'{' ? braceEnd : angleEnd;
      if (end != std::wstring_view::npos && end <= i) end = s.find(closer, i + 1);
      size_t p = i + 1;
      bool closing = p < s.size() && s[p] == L'/';
      if (closing) ++p;
      wchar_t tag = p < s.size() ? s[p] : 0;
      bool argOk = end != std::wstring::npos && p + 1 <= end && (p + 1 == end || s[p + 1] == L' ');
      if (IsTagChar(tag) && argOk) {
        std::wstring arg(s.substr(p + 1, end - p - 1));
        while (!arg.empty() && arg.front() == L' ') arg.erase(0, 1);
        if (tag != L'n') flush();  // a newline stays inside its span
        bool bare = arg.empty();
        switch (tag) {
          case L'b': closing ? (bold = std::max(0, bold - 1)) : ++bold; break;
          case L'i': closing ? (italic = std::max(0, italic - 1)) : ++italic; break;
          case L'u': closing ? (underline = std::max(0, underline - 1)) : ++underline; break;
          case L'n': if (!closing) { pending += L'\n'; ++chars; } break;
          case L'c': {
            DWORD argb = 0;
            if (closing || bare || !ParseColor(arg.c_str(), argb)) {
              if (!colors.empty()) colors.pop_back();
            } else {
              colors.push_back(argb);
            }
            break;
          }
          case L'f':
            if (closing || bare) { if (!fonts.empty()) fonts.pop_back(); }
            else fonts.push_back(ParseInt(arg.c_str()));
            break;
          case L'a':
            if (closing) {
              link = -1;
            } else {
              link = linkCount++;
              if (links) links->push_back(CDuiString(arg));
            }
            break;
        }
        i = end + 1;
        continue;
      }
    }
    pending += c;
    ++chars;
    ++i;
  }
  flush();
  return runs;
}

void CRenderEngine::SetSourceColor(cairo_t* cr, DWORD argb, bool ignoreAlpha) {
  double a = ignoreAlpha ? 1.0 : ((argb >> 24) & 0xFF) / 255.0;
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, a);
}

void CRenderEngine::DrawColor(cairo_t* cr, const RECT& rc, DWORD argb) {
  if ((argb >> 24) == 0 || Width(rc) <= 0 || Height(rc) <= 0) return;
  cairo_save(cr);
  SetSourceColor(cr, argb);
  cairo_rectangle(cr, rc.left, rc.top, Width(rc), Height(rc));
  cairo_fill(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawRect(cairo_t* cr, const RECT& rc, int size, DWORD argb) {
  if (size <= 0 || (argb >> 24) == 0) return;
  cairo_save(cr);
  SetSourceColor(cr, argb);
  cairo_set_line_width(cr, size);
  cairo_rectangle(cr, rc.left + size / 2.0, rc.top + size / 2.0, Width(rc) - size, Height(rc) - size);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CRenderEngine::RoundRectPath(cairo_t* cr, const RECT& rc, int cx, int cy) {
  double rx = std::min(cx / 2.0, Width(rc) / 2.0), ry = std::min(cy / 2.0, Height(rc) / 2.0);
  double l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
  cairo_new_path(cr);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, l + rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, G_PI, 1.5 * G_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, r - rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 1.5 * G_PI, 2 * G_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, r - rx, b - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 0.5 * G_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, l + rx, b - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0.5 * G_PI, G_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
}

void CRenderEngine::DrawRoundRect(cairo_t* cr, const RECT& rc, int size, int cx, int cy, DWORD argb) {
  if (size <= 0 || (argb >> 24) == 0) return;
  cairo_save(cr);
  RECT inner{rc.left, rc.top, rc.right, rc.bottom};
  double h = size / 2.0;
  cairo_translate(cr, h, h);
  inner.right -= size;
  inner.bottom -= size;
  RoundRectPath(cr, inner, cx, cy);
  SetSourceColor(cr, argb);
  cairo_set_line_width(cr, size);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawLine(cairo_t* cr, const RECT& rc, int size, DWORD argb) {
  cairo_save(cr);
  SetSourceColor(cr, argb);
  cairo_set_line_width(cr, size);
  cairo_move_to(cr, rc.left + 0.5, rc.top + 0.5);
  cairo_line_to(cr, rc.right + 0.5, rc.bottom + 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawImage(cairo_t* cr, cairo_surface_t* img, const RECT& rcDest, const RECT& rcSource,
                              const RECT& rcCorner, int fade) {
  if (!img || fade == 0) return;
  // Nine pieces: corners unscaled, edges stretched along one axis, the middle in both.
  int sx[4] = {rcSource.left, rcSource.left + rcCorner.left, rcSource.right - rcCorner.right, rcSource.right};
  int sy[4] = {rcSource.top, rcSource.top + rcCorner.top, rcSource.bottom - rcCorner.bottom, rcSource.bottom};
  int dx[4] = {rcDest.left, rcDest.left + rcCorner.left, rcDest.right - rcCorner.right, rcDest.right};
  int dy[4] = {rcDest.top, rcDest.top + rcCorner.top, rcDest.bottom - rcCorner.bottom, rcDest.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      int sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
      int dw = dx[col + 1] - dx[col], dh = dy[row + 1] - dy[row];
      if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
      cairo_save(cr);
      cairo_rectangle(cr, dx[col], dy[row], dw, dh);
      cairo_clip(cr);
      cairo_translate(cr, dx[col], dy[row]);
      cairo_scale(cr, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
      cairo_set_source_surface(cr, img, -sx[col], -sy[row]);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint_with_alpha(cr, fade / 255.0);
      cairo_restore(cr);
    }
  }
}

bool CRenderEngine::DrawImageString(cairo_t* cr, CPaintManagerUI* pm, const RECT& rcItem, const wchar_t* image,
                                    int frame) {
  (void)pm;
  if (!image || !*image) return true;
  ImageSpec spec;
  if (!ParseImageSpec(image, spec)) return false;
  auto data = resource::LoadImage(spec.file.c_str());
  if (!data || data->frames.empty()) return false;
  cairo_surface_t* surf = data->frames[std::clamp(frame, 0, static_cast<int>(data->frames.size()) - 1)];
  RECT src = spec.hasSource ? spec.source : RECT{0, 0, data->width, data->height};
  src.left = std::clamp<LONG>(src.left, 0, data->width);
  src.right = std::clamp<LONG>(src.right, src.left, data->width);
  src.top = std::clamp<LONG>(src.top, 0, data->height);
  src.bottom = std::clamp<LONG>(src.bottom, src.top, data->height);
  RECT dst = rcItem;
  if (spec.hasDest) {
    dst = RECT{rcItem.left + spec.dest.left, rcItem.top + spec.dest.top, rcItem.left + spec.dest.right,
               rcItem.top + spec.dest.bottom};
    dst.right = std::min(dst.right, rcItem.right);
    dst.bottom = std::min(dst.bottom, rcItem.bottom);
  }
  DrawImage(cr, surf, dst, src, spec.corner, spec.fade);
  return true;
}

PangoFontDescription* CRenderEngine::CreateFontDescription(const TFontInfo& font) {
  PangoFontDescription* desc = pango_font_description_new();
  std::string family = ToUtf8(font.sFontName);
  family += family.empty() ? kFallbackFamily : std::string(",") + kFallbackFamily;
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_absolute_size(desc, std::max(1, font.iSize) * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.bItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

void CRenderEngine::DrawText(cairo_t* cr, CPaintManagerUI* pm, RECT& rc, const wchar_t* text, DWORD color, int font,
                             UINT style) {
  if (!text || !*text) {
    if (style & DT_CALCRECT) { rc.right = rc.left; rc.bottom = rc.top; }
    return;
  }
  const TFontInfo& fi = FontOf(pm, font);
  PangoFontDescription* desc = CreateFontDescription(fi);
  PangoAttrList* attrs = nullptr;
  if (fi.bUnderline) {
    attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  int x = 0, y = 0;
  size_t chars = ShownChars(rc, fi.iSize, style);
  std::wstring shown(text, wcsnlen(text, chars));  // never converts more than is laid out
  PangoLayout* layout = MakeLayout(cr, rc, ToUtf8(shown.c_str()), fi.iSize, desc, style, attrs, x, y);
  ShowOrMeasure(cr, layout, rc, style, x, y, &color);
  if (attrs) pango_attr_list_unref(attrs);
  pango_font_description_free(desc);
}

void CRenderEngine::DrawHtmlText(cairo_t* cr, CPaintManagerUI* pm, RECT& rc, const wchar_t* text, DWORD color,
                                 std::vector<RECT>* linkRects, std::vector<int>* linkIndexes,
                                 std::vector<CDuiString>* links, UINT style, int font) {
  if (linkRects) linkRects->clear();
  if (linkIndexes) linkIndexes->clear();
  if (links) links->clear();
  // The text up to what rc shows in the smallest font of its runs so far; a smaller font further on is not
  // seen when the larger ones before it fill rc already.
  int smallest = FontOf(pm, font).iSize;
  size_t chars = 0;
  std::vector<TMarkupRun> runs;
  while (ShownChars(rc, smallest, style) != chars) {
    chars = ShownChars(rc, smallest, style);
    if (links) links->clear();
    runs = ParseMarkup(text, links, chars);
    for (const auto& r : runs)
      if (r.font >= 0) smallest = std::min(smallest, FontOf(pm, r.font).iSize);
  }
  std::string utf8;
  PangoAttrList* attrs = pango_attr_list_new();
  struct Span { int start, end, link; };
  std::vector<Span> linkSpans;
  DWORD linkColor = pm ? pm->GetDefaultLinkFontColor() : 0xFF0000FF;
  for (const auto& r : runs) {
    int start = static_cast<int>(utf8.size());
    utf8 += ToUtf8(r.text.c_str());
    int end = static_cast<int>(utf8.size());
    auto add = [&](PangoAttribute* a) {
      a->start_index = start;
      a->end_index = end;
      pango_attr_list_insert(attrs, a);
    };
    DWORD c = r.hasColor ? r.color : (r.link >= 0 ? linkColor : color);
    add(pango_attr_foreground_new(((c >> 16) & 0xFF) * 257, ((c >> 8) & 0xFF) * 257, (c & 0xFF) * 257));
    if (r.font >= 0) {
      PangoFontDescription* d = CreateFontDescription(FontOf(pm, r.font));
      add(pango_attr_font_desc_new(d));
      pango_font_description_free(d);
    }
    if (r.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    if (r.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (r.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (r.link >= 0) linkSpans.push_back({start, end, r.link});
  }
  PangoFontDescription* desc = CreateFontDescription(FontOf(pm, font));
  int x = 0, y = 0;
  PangoLayout* layout = MakeLayout(cr, rc, utf8, smallest, desc, style, attrs, x, y);
  const int laidOut = static_cast<int>(strlen(pango_layout_get_text(layout)));
  for (const auto& span : linkSpans) {
    std::vector<RECT> rects;
    for (int i = span.start; i < std::min(span.end, laidOut);) {
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, i, &pos);
      RECT r{x + PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)), y + PANGO_PIXELS(pos.y),
             x + PANGO_PIXELS(std::max(pos.x, pos.x + pos.width)), y + PANGO_PIXELS(pos.y + pos.height)};
      if (!rects.empty() && rects.back().top == r.top) {
        rects.back().left = std::min(rects.back().left, r.left);
        rects.back().right = std::max(rects.back().right, r.right);
      } else {
        rects.push_back(r);
      }
      unsigned char b = static_cast<unsigned char>(utf8[i]);
      i += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    }
    for (auto& r : rects) {
      IntersectRect(&r, &r, &rc);
      if (linkRects) linkRects->push_back(r);
      if (linkIndexes) linkIndexes->push_back(span.link);
    }
  }
  ShowOrMeasure(cr, layout, rc, style, x, y, nullptr);
  pango_attr_list_unref(attrs);
  pango_font_description_free(desc);
}

std::wstring CRenderEngine::ImageFileOf(const wchar_t* image) {
  ImageSpec spec;
  return ParseImageSpec(image, spec) ? spec.file : std::wstring();
}

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pm, const wchar_t* text, int font, UINT style) {
  RECT rc{0, 0, 9999, 9999};
  DrawText(MeasureContext(), pm, rc, text, 0, font, style | DT_CALCRECT);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace DuiLib
