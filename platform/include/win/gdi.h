// Windows API: text metrics of a device context (implemented in platform/window/).
#pragma once

#include "types.h"

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;

#define GB2312_CHARSET 134
#define FW_NORMAL 400

// Every DC has the desktop's system font (layer::kSystemFontFamily, kSystemFontPixels): the metrics are
// those of that font as the kit lays it out with pango (tmHeight + tmExternalLeading = the line advance,
// tmAveCharWidth the width of "x", tmMaxCharWidth that of a full-width character).
BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
