// A whole check run (every item that is built) against the demo centre on loopback, in a prefix seeded
// like the demo prefix: from the start of the check thread to its end record.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CheckItems.h"
#include "HttpClient.h"
#include "ServerLists.h"
#include "ServerRequest.h"
#include "SharedTypes.h"
#include "demo_center.h"
#include "layer/registry.h"
#include "layer/trust.h"

namespace {

// The end record quits the message loop of the run (a sent message alone does not end GetMessage).
LRESULT CALLBACK EndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHECK_ITEM_RESULT && !wParam && reinterpret_cast<CheckItemResult*>(lParam)->index == CHECK_ITEM_COUNT)
    PostQuitMessage(0);
  if (msg == WM_CHECK_ITEM_RESULT || msg == WM_TOOLS_RELOAD) return 0;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void BM_CheckRun(benchmark::State& state) {
  setenv("TAVRIN_SOURCE_DIR", SOURCE_DIR, 0);
  setenv("TAVRIN_BIN_DIR", BIN_DIR, 0);
  setenv("TZ", "Asia/Shanghai", 0);
  char tmpl[] = "/tmp/tavrin-checkrun-XXXXXX";
  std::string prefix = mkdtemp(tmpl);
  setenv("TAVRIN_PREFIX", prefix.c_str(), 1);
  std::string error;
  if (layer::ImportRegFile(std::string(SOURCE_DIR) + "/tests/fixtures/prefix/demo.reg", 0, &error) != ERROR_SUCCESS ||
      !layer::AddCertificateToStore(L"ROOT", true, ReadWholeFile(DemoCenter::Fixtures() + "/pki/demo-ca.pem"),
                                    &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  TempDir dir;
  DemoCenter center(dir.Path());
  std::string seed = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\VRNQTavrinTool]\n"
                     "\"InterfaceCenterAddress\"=\"" + center.Base() + "\"\n";
  std::string reply;
  if (!center.Running() || layer::ImportRegText(seed, 0, &error) != ERROR_SUCCESS ||
      !HttpGet(InterfaceCenterUrl("dnsinfo"), reply) || !ParseDnsInfo(reply)) {
    state.SkipWithError("no demo centre");
    return;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = EndProc;
  wc.lpszClassName = L"CheckRunBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"CheckRunBench", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    HANDLE thread = CreateThread(nullptr, 0, CheckAllThread, hwnd, 0, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  DestroyWindow(hwnd);
  std::filesystem::remove_all(prefix);
}

BENCHMARK(BM_CheckRun)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
