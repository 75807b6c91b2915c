/*
 * Shows an error message box with no owner window.
 */
#include "seal_box.h"

#include <windows.h>

void ShowSealErrorBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_ICONERROR); }
