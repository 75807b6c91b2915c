// The seal library's error boxes (signed-PDF errors, wrong or locked PIN): no owner window, MB_ICONERROR, on
// the caller's thread. A program without the UI kit links its own definition instead.
#pragma once

void ShowSealErrorBox(const char* text, const char* caption);
