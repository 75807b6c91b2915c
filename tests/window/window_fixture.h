// A window class whose procedure each test programs (each test runs in its own prefix, from the support fixture).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "prefix_fixture.h"
#include "windows.h"

namespace windowtest {

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// What the test window saw, and what it answers (nullopt: DefWindowProcW).
struct Script {
  std::mutex m;
  std::vector<std::pair<HWND, UINT>> seen;
  Handler handler;
  bool Saw(UINT msg) {
    std::lock_guard lock(m);
    for (auto& s : seen)
      if (s.second == msg) return true;
    return false;
  }
  std::vector<UINT> Messages(HWND hwnd) {
    std::lock_guard lock(m);
    std::vector<UINT> r;
    for (auto& s : seen)
      if (s.first == hwnd) r.push_back(s.second);
    return r;
  }
};

inline Script& TheScript() {
  static Script s;
  return s;
}

inline LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Handler handler;
  {
    std::lock_guard lock(TheScript().m);
    TheScript().seen.push_back({hwnd, msg});
    handler = TheScript().handler;
  }
  if (handler)
    if (auto r = handler(hwnd, msg, wParam, lParam)) return *r;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline const wchar_t kClass[] = L"TavrinTestWindow";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tavrin::test::Prefix();
    ASSERT_FALSE(dir_.empty());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    {
      std::lock_guard lock(TheScript().m);
      TheScript().handler = nullptr;
    }
    // Handle numbers belong to the test's prefix; a later test of this process may see them again.
    for (HWND h : made_) DestroyWindow(h);
    made_.clear();
    std::lock_guard lock(TheScript().m);
    TheScript().seen.clear();
  }
  static void Program(Handler h) {
    std::lock_guard lock(TheScript().m);
    TheScript().handler = std::move(h);
  }
  HWND Make(DWORD style = WS_POPUP, int w = 40, int h = 30, HWND parent = nullptr, void* param = nullptr) {
    HWND hwnd = CreateWindowExW(0, kClass, L"test", style, 10, 20, w, h, parent, nullptr, nullptr, param);
    if (hwnd) made_.push_back(hwnd);
    return hwnd;
  }
  // Pumps with PeekMessage until done() or the bound passes.
  static bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(2);
    }
    return true;
  }
  std::string dir_;
  std::vector<HWND> made_;
};

}  // namespace windowtest
