// Program entry of VRNQTavrin.
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <new>

#include "CTavrinWnd.h"
#include "CurlLibrary.h"
#include "layer/registry.h"
#include "layer/text.h"

using namespace DuiLib;

// GnuTLS is loaded only as a dependency of libcurl's RTMP and LDAP parts, which the program never uses (its
// TLS is OpenSSL's): GnuTLS's own hook (what its GNUTLS_SKIP_GLOBAL_INIT defines) skips the set-up it does at
// load, about 0.8 MB resident. The program exports its functions, so GnuTLS finds this one.
extern "C" int _gnutls_global_init_skip() { return 1; }

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  const std::wstring line = commandLine ? commandLine : L"";
  if (line == L"-version") {
    MessageBoxW(nullptr, L"OrvandelTavrinVRNQTavrin 2.0.1.4__build20201218", L"版本号", MB_OK);
    return 0;
  }
  // A damaged registry is never taken for an empty one: the program says so and ends, the file untouched.
  std::vector<std::string> problems;
  if (layer::CheckRegistryDb(false, &problems) == ERROR_REGISTRY_CORRUPT) {
    std::wstring text = L"注册表数据库已损坏，程序无法运行：\n" + layer::FromUtf8(layer::RegistryDbPath());
    MessageBoxW(nullptr, text.c_str(), L"提示", MB_OK | MB_ICONERROR);
    return 0;
  }
  CPaintManagerUI::SetInstance(instance);
  CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath());
  if (FAILED(CoInitialize(nullptr))) return 0;

  auto* window = new (std::nothrow) CTavrinWnd;
  if (!window) return 0;
  HWND hwnd = window->Create(nullptr, L"OrvandelTavrin", 0x96CA0000, WS_EX_WINDOWEDGE);
  if (!hwnd) return 0;  // no window: nothing would end the message loop
  if (IsWindow(hwnd)) {
    window->CenterWindow();
    ::ShowWindow(hwnd, line == L"-onstart" ? SW_HIDE : SW_SHOWNORMAL);
  }
  CPaintManagerUI::MessageLoop();  // the window deletes itself when it is destroyed

  CoUninitialize();
  if (CPaintManagerUI::IsCachedResourceZip()) CPaintManagerUI::CloseResourceZip();
  return 1;
}

// The command line after the program's own name, as the platform hands it to wWinMain.
static std::wstring CommandTail() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {}
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

int main() {
  // The module handle and the message queue first: getting them takes the dynamic loader's lock (the queue
  // registers a thread-local destructor), which the loader thread holds while it loads libcurl.
  HINSTANCE instance = GetModuleHandleW(nullptr);
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  CurlLibrary::LoadInBackground();  // overlaps the start until the update check needs it
  std::wstring tail = CommandTail();
  int code = wWinMain(instance, nullptr, tail.data(), SW_SHOWNORMAL);
  // A request thread may still be inside its transfer: end without running the exit handlers and global
  // destructors (ours and the TLS library's) under it.
  fflush(nullptr);
  _exit(code);
}
