// A window of the test's thread for code that reports to a window, and the loop that serves it.
#pragma once

#include <windows.h>

// A window of a class of its own with that procedure; nullptr when it cannot be made.
HWND CreateTestWindow(const wchar_t* className, WNDPROC procedure);
// Serves the thread's messages until WM_QUIT, or until guardMs have passed (a guard against a sender that
// never ends, well above any bound of the code under test).
void ServeMessages(HWND window, UINT guardMs);
