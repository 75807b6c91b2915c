/*
 * Maps a screen point to HTCAPTION or HTCLIENT for the skinned windows. The point is turned into
 * client coordinates and tested against the skin's caption rectangle. Its left and right are
 * insets from the client edges, and its top and bottom are measured from the top.
 */
#include "CaptionHitTest.h"

#include <cwchar>

LRESULT CaptionHitTest(HWND hwnd, DuiLib::CPaintManagerUI& pm, LPARAM screenPoint,
                       std::initializer_list<const wchar_t*> clickClasses) {
  POINT pt{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
  ScreenToClient(hwnd, &pt);
  RECT client{};
  GetClientRect(hwnd, &client);
  const RECT& caption = pm.GetCaptionRect();
  if (pt.x < client.left + caption.left || pt.x >= client.right - caption.right || pt.y < caption.top ||
      pt.y >= caption.bottom)
    return HTCLIENT;
  DuiLib::CControlUI* control = pm.FindControl(pt);
  if (!control) return HTCLIENT;
  // Class names must match exactly, so only controls of a listed class keep their clicks inside
  // the band.
  for (const wchar_t* cls : clickClasses)
    if (std::wcscmp(control->GetClass(), cls) == 0) return HTCLIENT;
  return HTCAPTION;
}
