#include <windows.h>

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  if (!dc || !metrics) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *metrics = TEXTMETRICW{};
  metrics->tmHeight = 16;
  metrics->tmAscent = 14;
  metrics->tmDescent = 2;
  metrics->tmAveCharWidth = 8;
  metrics->tmMaxCharWidth = 16;
  metrics->tmWeight = FW_NORMAL;
  metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFFFF;
  metrics->tmDefaultChar = 0x3F;
  metrics->tmBreakChar = 0x20;
  metrics->tmCharSet = GB2312_CHARSET;
  return TRUE;
}
