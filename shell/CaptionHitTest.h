// The hit test of the skinned windows: the skin's caption band drags the window, except over the controls
// that take clicks.
#pragma once

#include <initializer_list>

#include "UIlib.h"

// HTCAPTION when the screen point lies in the caption band of pm's skin over a control whose class is none
// of clickClasses; HTCLIENT otherwise (there are no sizing borders).
LRESULT CaptionHitTest(HWND hwnd, DuiLib::CPaintManagerUI& pm, LPARAM screenPoint,
                       std::initializer_list<const wchar_t*> clickClasses);
