// Start-up of VRNQTavrin on a display (a private Xvfb server): from the program's start until its main
// window is mapped, in the demo prefix with the default settings against the demo centre, whose update check
// at start is answered with the program's own version (no offer). Beside it, in the same repetition, a
// minimal X11 window program started the same way; each repetition gives both times, their ratio, the
// program's CPU time until its window was mapped, and its resident memory once its start is over.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "FileVersion.h"
#include "demo_center.h"
#include "layer/paths.h"
#include "layer/registry.h"
#include "layer/text.h"
#include "layer/trust.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kMainCaption[] = "OrvandelTavrin";
constexpr char kPeerCaption[] = "minimal window";

// Starts the program with what it writes thrown away.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private Xvfb server (DISPLAY points at it while it runs) and a connection that sees every top-level
// window mapped on it.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = Spawn({XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (server_ > 0 && poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_) XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
  }
  ~XServer() {
    if (dpy_) XCloseDisplay(dpy_);
    End(server_);
  }
  bool Open() const { return dpy_ != nullptr; }

  // Starts the program and gives the seconds until a window of that caption is mapped (-1: none in 60 s).
  double StartUntilMapped(const std::vector<std::string>& args, const char* caption, pid_t& pid) {
    XSync(dpy_, True);  // what earlier programs left is not this start's
    auto start = Clock::now();
    pid = Spawn(args);
    if (pid <= 0) return -1;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    while (Clock::now() - start < std::chrono::seconds(60)) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == MapNotify && Captioned(e.xmap.window, caption))
          return std::chrono::duration<double>(Clock::now() - start).count();
      }
      poll(&p, 1, 100);
    }
    return -1;
  }

 private:
  bool Captioned(::Window w, const char* caption) {
    char* name = nullptr;
    bool same = XFetchName(dpy_, w, &name) && name && std::string(name) == caption;
    if (name) XFree(name);
    return same;
  }

  pid_t server_ = -1;
  ::Display* dpy_ = nullptr;
};

// CPU seconds (user and system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state to cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// VmRSS in MB once the process has used no CPU for half a second (its start is over), at most 20 s on.
double IdleRssMb(pid_t pid) {
  auto until = Clock::now() + std::chrono::seconds(20);
  double last = CpuSeconds(pid);
  for (int quiet = 0; quiet < 5 && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double now = CpuSeconds(pid);
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return -1;
}

// The program timed: the build's, or TAVRIN_STARTUP_PROGRAM (another build's, to compare the two).
std::string Program() {
  const char* other = getenv("TAVRIN_STARTUP_PROGRAM");
  return other && *other ? other : VRNQTAVRIN;
}

// The demo prefix with the default settings against a demo centre that offers the program's own version;
// gives what failed, or nothing.
std::string PrepareDemo(const TempDir& dir, std::unique_ptr<DemoCenter>& centre) {
  setenv("TAVRIN_SOURCE_DIR", SOURCE_DIR, 0);
  setenv("TAVRIN_BIN_DIR", BIN_DIR, 0);
  setenv("TAVRIN_PREFIX", dir.File("prefix").c_str(), 1);
  setenv("TAVRIN_NO_UDEV", "1", 1);  // no device monitor of this machine
  std::string version = layer::ToUtf8(GetFileVersionText(layer::ToWindowsPath(Program()).c_str()).GetData());
  if (version.empty()) return "no version record in " + Program();
  std::string data = dir.File("centre-data");
  fs::copy(DemoCenter::Fixtures(), data, fs::copy_options::recursive);
  WriteWholeFile(data + "/actions/softversion.json",
                 R"({"version":")" + version + R"(","url":"{{base}}/download/update/VRNQTavrin-same.exe"})");
  centre = std::make_unique<DemoCenter>(dir.Path(), std::vector<std::string>{"--data", data});
  if (!centre->Running()) return "no demo centre";
  std::string base = centre->Base(), error;
  std::string reg = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\VRNQTavrinTool]\n"
                    "\"InterfaceCenterAddress\"=\"" + base + "\"\n\"HomePage\"=\"" + base + "/\"\n";
  if (layer::ImportRegFile(DEMO_REG, 0, &error) != ERROR_SUCCESS || layer::ImportRegText(reg, 0, &error) != ERROR_SUCCESS)
    return error;
  for (auto [store, pem] : {std::pair{L"ROOT", "/pki/demo-ca.pem"}, {L"TrustedPublisher", "/pki/codesign-ca.pem"}})
    if (!layer::AddCertificateToStore(store, true, ReadWholeFile(DemoCenter::Fixtures() + pem), &error)) return error;
  return {};
}

void BM_StartupOnDisplay(benchmark::State& state) {
  static TempDir dir;
  static std::unique_ptr<DemoCenter> centre;
  static const std::string error = PrepareDemo(dir, centre);
  static XServer display;
  if (!error.empty() || !display.Open()) {
    state.SkipWithError(error.empty() ? "no Xvfb display" : error.c_str());
    return;
  }
  const std::vector<std::string> main = {Program()}, peer = {MINIMAL_WINDOW, kPeerCaption};
  // Not counted: the prefix's first start, and the files' pages read from disk.
  static const bool warm = [&] {
    for (const auto* program : {&main, &peer}) {
      pid_t pid = 0;
      display.StartUntilMapped(*program, program == &main ? kMainCaption : kPeerCaption, pid);
      End(pid);
    }
    return true;
  }();
  (void)warm;
  for (auto _ : state) {
    pid_t pid = 0;
    double peerSeconds = display.StartUntilMapped(peer, kPeerCaption, pid);
    End(pid);
    double seconds = display.StartUntilMapped(main, kMainCaption, pid);
    double cpu = seconds < 0 ? -1 : CpuSeconds(pid);
    double rss = seconds < 0 ? -1 : IdleRssMb(pid);
    End(pid);
    if (seconds < 0 || peerSeconds < 0) {
      state.SkipWithError(seconds < 0 ? "the main window was not mapped" : "the minimal window was not mapped");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["main_ms"] = seconds * 1000;
    state.counters["main_cpu_ms"] = cpu * 1000;  // of all its threads, less bound to the machine's load
    state.counters["minimal_ms"] = peerSeconds * 1000;
    state.counters["ratio"] = seconds / peerSeconds;
    state.counters["idle_rss_mb"] = rss;
  }
}

// One pair a repetition, so that the medians of the pairs are reported.
BENCHMARK(BM_StartupOnDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(11)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
