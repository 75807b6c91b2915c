// Start-up of VRNQTavrin: from the program's start until its main window is visible, in a fresh prefix
// (the first start, which creates the prefix and its registry), in a prefix used before, and in the demo
// prefix (whose network row pings its probe host).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "layer/automation.h"
#include "layer/registry.h"

extern char** environ;

namespace {

// True once a process of the prefix lists a visible window captioned "OrvandelTavrin".
bool MainWindowVisible() {
  for (DWORD pid : layer::AutomationPeers()) {
    std::string reply;
    if (!layer::AutomationRequest(pid, {"windows"}, reply, 1000)) continue;
    size_t at = reply.find("\tOrvandelTavrin\t1");
    if (at != std::string::npos) return true;
  }
  return false;
}

// Starts the program, waits for its window, ends it; the seconds until the window showed.
double StartOnce() {
  const char* argv[] = {VRNQTAVRIN, nullptr};
  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, VRNQTAVRIN, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  double seconds = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    if (MainWindowVisible()) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return seconds;
}

std::string NewPrefix() {
  char tmpl[] = "/tmp/tavrin-startup-XXXXXX";
  std::string prefix = mkdtemp(tmpl);
  setenv("TAVRIN_PREFIX", prefix.c_str(), 1);
  return prefix;
}

void Run(benchmark::State& state, bool freshPrefix, bool demoPrefix = false) {
  setenv("TAVRIN_NO_UDEV", "1", 1);
  unsetenv("DISPLAY");  // off screen: the same code path without the X server's own time
  std::string prefix = NewPrefix();
  std::string error;
  if (demoPrefix && layer::ImportRegFile(DEMO_REG, 0, &error) != ERROR_SUCCESS) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (!freshPrefix) StartOnce();
  for (auto _ : state) {
    if (freshPrefix) {
      state.PauseTiming();
      std::filesystem::remove_all(prefix);
      prefix = NewPrefix();
      state.ResumeTiming();
    }
    double seconds = StartOnce();
    if (seconds < 0) {
      state.SkipWithError("the main window did not show");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(prefix);
}

void BM_StartupFreshPrefix(benchmark::State& state) { Run(state, true); }
void BM_StartupUsedPrefix(benchmark::State& state) { Run(state, false); }
void BM_StartupDemoPrefix(benchmark::State& state) { Run(state, false, true); }

BENCHMARK(BM_StartupFreshPrefix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupUsedPrefix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// One start a repetition, so that the median of the starts is reported.
BENCHMARK(BM_StartupDemoPrefix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
