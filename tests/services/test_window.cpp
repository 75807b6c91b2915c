/*
 * Gives a test a small window on its own thread and a loop that dispatches to it until WM_QUIT, a
 * GetMessageW error, or the loop's own guard timer fires.
 */
#include "test_window.h"

HWND CreateTestWindow(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = className;
  RegisterClassW(&wc);
  return CreateWindowExW(0, className, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void ServeMessages(HWND window, UINT guardMs) {
  constexpr UINT_PTR kGuard = 1;
  SetTimer(window, kGuard, guardMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.wParam == kGuard) break;
    DispatchMessageW(&msg);
  }
  KillTimer(window, kGuard);
}
