// Painting with cairo and pango: colours, images with source and corners, plain and marked-up text.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <vector>

#include "UIString.h"

#ifndef DT_TOP
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000
#endif

namespace DuiLib {

class CPaintManagerUI;

struct TFontInfo {
  CDuiString sFontName;
  int iSize = 12;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
};

// One span of marked-up text with its effective style.
struct TMarkupRun {
  std::wstring text;
  bool hasColor = false;
  DWORD color = 0;
  int font = -1;  // index into the manager's fonts; -1 = the control's font
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int link = -1;  // index into the links list, -1 outside a link
};

// Splits the kit's markup ({b}, {c #rrggbb}, {f n}, {a url}, {i}, {u}, {n}, closing {/x} or a bare {c}/{f};
// the same with <>; a doubled '{' or '<' is a literal one). Unknown tags stay text. Stops after maxChars
// characters of text (the links after them are not listed).
std::vector<TMarkupRun> ParseMarkup(const wchar_t* text, std::vector<CDuiString>* links,
                                    size_t maxChars = SIZE_MAX);

class CRenderEngine {
 public:
  static void SetSourceColor(cairo_t* cr, DWORD argb, bool ignoreAlpha = false);
  static void DrawColor(cairo_t* cr, const RECT& rc, DWORD argb);
  static void DrawRect(cairo_t* cr, const RECT& rc, int size, DWORD argb);
  static void DrawRoundRect(cairo_t* cr, const RECT& rc, int size, int cx, int cy, DWORD argb);
  static void DrawLine(cairo_t* cr, const RECT& rc, int size, DWORD argb);
  static void RoundRectPath(cairo_t* cr, const RECT& rc, int cx, int cy);
  // An image string ("a.png" or "file='a.png' source='..' corner='..' dest='..' fade='..'") over rcItem.
  static bool DrawImageString(cairo_t* cr, CPaintManagerUI* pm, const RECT& rcItem, const wchar_t* image,
                              int frame = 0);
  static void DrawImage(cairo_t* cr, cairo_surface_t* img, const RECT& rcDest, const RECT& rcSource,
                        const RECT& rcCorner, int fade);
  static void DrawText(cairo_t* cr, CPaintManagerUI* pm, RECT& rc, const wchar_t* text, DWORD color, int font,
                       UINT style);
  // Marked-up text; fills the link rectangles (client coordinates) and their link indexes.
  static void DrawHtmlText(cairo_t* cr, CPaintManagerUI* pm, RECT& rc, const wchar_t* text, DWORD color,
                           std::vector<RECT>* linkRects, std::vector<int>* linkIndexes,
                           std::vector<CDuiString>* links, UINT style, int font = -1);
  // The file named by an image attribute ("file='x.png' source=..." or a bare name); empty when none.
  static std::wstring ImageFileOf(const wchar_t* image);
  static SIZE GetTextSize(HDC dc, CPaintManagerUI* pm, const wchar_t* text, int font, UINT style);
  static PangoFontDescription* CreateFontDescription(const TFontInfo& font);
};

}  // namespace DuiLib
