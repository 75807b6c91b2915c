// Program entry of TavrinUpdate: two arguments, the download URL and the full path of the program file.
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <new>

#include "CUpdateWnd.h"

using namespace DuiLib;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return 0;
  if (count != 3) {
    LocalFree(argv);
    return 0;
  }
  std::wstring url = argv[1], target = argv[2];
  LocalFree(argv);

  CPaintManagerUI::SetInstance(instance);
  CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath());
  if (FAILED(CoInitialize(nullptr))) return 0;
  auto* window = new (std::nothrow) CUpdateWnd(url, target);
  if (window && window->Create(nullptr, L"在线升级", 0x96CA0000, 0x180, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT)) {
    window->CenterWindow();
    window->ShowModal();  // the window deletes itself when it is destroyed
  } else {
    delete window;
  }
  CoUninitialize();
  return 1;
}

int main() {
  int code = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
  // The download thread may still be inside its transfer (the window was closed during it): end
  // without running exit handlers under it.
  fflush(nullptr);
  _exit(code);
}
