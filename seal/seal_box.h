// The message boxes of the signed-PDF side: no owner window, MB_ICONERROR, on the caller's thread.
#pragma once

void ShowSealErrorBox(const char* text, const char* caption);
