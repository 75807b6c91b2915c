/*
 * Runs the program under test and its helper tools as child processes and reads back what they
 * print. Process spawns a child with stdin from /dev/null and stdout and stderr sharing one file,
 * and watches it through a pidfd so Wait can poll with a timeout; a child still running when its
 * Process is destroyed is killed. Run, Uictl and Reg build on it: each run prints into its own
 * file under the prefix, which is read and then removed. Demo starts the demo centre, imports the
 * registry fixture and starts the main program with environment overrides; StartMain waits until
 * its window, tray icon and message loop are there.
 */
#include "tavrin_e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "layer/automation.h"
#include "prefix_fixture.h"
#include "test_trust.h"

extern char** environ;

namespace e2e {
namespace {

// Keeps each inherited entry whose name is not overridden, then appends the overrides, so an
// override with an empty value still sets the variable to empty rather than removing it.
std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!overrides.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into the strings' own buffers, so the vector must outlive their use and stay
// unchanged; the trailing null ends the list as posix_spawn requires.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> c;
  for (std::string& s : strings) c.push_back(s.data());
  c.push_back(nullptr);
  return c;
}

// Empty lines are dropped, so a blank reply gives no rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& outputFile)
    : outputFile_(outputFile) {
  std::vector<std::string> args = argv, envs = Environment(env);
  auto cargs = CStrings(args), cenv = CStrings(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptor 2 becomes a copy of 1, so stderr and stdout share one open file and one offset and
  // interleave in it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A failed spawn leaves pid_ at -1, for which Wait returns -2 and the destructor does nothing.
  if (posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), cenv.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // A negative pidfd makes Wait report -1, as if the child were still running.
  if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
  // Only a child that has not yet been reaped is killed; the following Wait reaps it.
  if (Wait(0) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait(20000);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

bool Process::Alive() { return Wait(0) == -1 && pid_ > 0; }

// Returns -2 when nothing was started, -1 while the child runs past the timeout, else the exit
// code or 128 plus the signal, e.g. 137 for SIGKILL (9).
int Process::Wait(int timeoutMs) {
  if (pid_ <= 0) return -2;
  if (status_ >= 0) return status_;
  pollfd p{pidfd_, POLLIN, 0};
  if (pidfd_ < 0 || poll(&p, 1, timeoutMs) <= 0) return -1;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  // The status is cached because waitpid can reap a child only once; later calls return it
  // directly.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string Process::Output() const { return ReadWholeFile(outputFile_); }

std::string BinPath(const std::string& program) {
  const char* bin = getenv("TAVRIN_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + program;
}

int Run(const std::vector<std::string>& argv, std::string* out, int timeoutMs) {
  static int runs = 0;
  // The pid and a counter keep file names apart across runs and across test processes running side
  // by side, e.g. tool-4321-3.
  std::string file = tavrin::test::Prefix() + "/tool-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  int code;
  {
    // The scope makes the destructor kill and reap a child that outlived the timeout before its
    // file is read; code is then -1.
    Process p(argv, {}, file);
    code = p.Wait(timeoutMs);
  }
  std::string text = ReadWholeFile(file);
  std::filesystem::remove(file);
  if (out) {
    // The sanitizer's closing report goes to the same file; keep only the program's own lines.
    size_t report = text.find("-----------------------------------------------------\nSuppressions used");
    *out = text.substr(0, report);
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  }
  return code;
}

int Uictl(const std::vector<std::string>& args, std::string* out) {
  // uictl's own bound is 60 seconds while Run waits 120, so uictl gives up and reports first.
  std::vector<std::string> all{BinPath("uictl"), "--timeout", "60"};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all, out, 120000);
}

std::string UictlOut(const std::vector<std::string>& args) {
  std::string out;
  // Any failure gives an empty string, so callers' searches for "selected=1" and the like come out
  // false.
  return Uictl(args, &out) == 0 ? out : "";
}

bool UictlEnding(const std::vector<std::string>& args, std::string* out) {
  std::string reply;
  int code = Uictl(args, &reply);
  if (out) *out = reply;
  // Also counts as done when uictl reports the target process gone, since a command such as a
  // close can end the program before it answers.
  return code == 0 || (reply.rfind("uictl: process ", 0) == 0 && reply.find(" is gone") != std::string::npos);
}

bool ChooseTrayCommand(const std::string& command, std::string* out) {
  if (Uictl({"tray-click", "130", "rbuttonup"}) != 0) return false;
  if (Uictl({"wait", "window", "DuiMenuWnd"}) != 0) return false;
  return UictlEnding({"menu", kMain, command}, out);
}

std::string DriveCFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code e;  // the program makes and removes files meanwhile
  // Errors are taken through the error code instead of thrown; the first file with the name wins,
  // and none gives "".
  for (fs::recursive_directory_iterator f(tavrin::test::Prefix() + "/drive_c", e), end; !e && f != end; f.increment(e))
    if (f->path().filename() == name) return f->path().string();
  return "";
}

bool BoxShown(const std::string& box, int timeoutMs) {
  // A box counts as shown once its first button can be found.
  return WaitUntil([&] { return Uictl({"find", box, "msgButton0"}) == 0; }, timeoutMs);
}

bool Answers(const std::string& window, int boundSeconds) {
  // The process wait is 60 seconds longer than uictl's bound, so a window that does not answer is
  // reported by uictl itself.
  return Run({BinPath("uictl"), "--timeout", std::to_string(boundSeconds), "send", window, "0", "0", "0"}, nullptr,
             (boundSeconds + 60) * 1000) == 0;
}

void CloseMain(Process& p) {
  std::string out;
  // 0x112 is WM_SYSCOMMAND and 0xF060 SC_CLOSE; the program is then expected to exit with code 1.
  EXPECT_TRUE(UictlEnding({"send", kMain, "0x112", "0xF060", "1"}, &out)) << out;
  EXPECT_EQ(p.Wait(), 1) << p.Output();
}

int Reg(const std::vector<std::string>& args) {
  std::vector<std::string> all{BinPath("reg")};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all);
}

namespace {
std::string ThreadRefusalFile() { return tavrin::test::Prefix() + "/refuse-threads"; }
}  // namespace

void RefuseThreadStarts(bool refuse) {
  // The file's presence alone is the switch; its path reaches the program through
  // TAVRIN_REFUSE_THREADS_WHILE.
  if (refuse)
    WriteWholeFile(ThreadRefusalFile(), "");
  else
    std::filesystem::remove(ThreadRefusalFile());
}

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Most conditions start a uictl process: a long wait polls less often, so that tests waiting side by side
  // do not load the machine they wait for.
  auto pause = std::chrono::milliseconds(100);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    // Pauses grow as 100, 150, 225, 337 milliseconds and so on, capped at one second.
    pause = std::min(pause * 3 / 2, std::chrono::milliseconds(1000));
  }
  return true;
}

std::vector<WindowRow> Windows() {
  std::vector<WindowRow> rows;
  for (const std::string& line : Lines(UictlOut({"windows"}))) {
    auto f = layer::AutomationFields(line);
    // Lines without exactly five fields are skipped; the fifth field reads true only when it is
    // "1".
    if (f.size() == 5) rows.push_back({f[0], f[1], f[2], f[3], f[4] == "1"});
  }
  return rows;
}

std::vector<std::string> TrayIcons130() {
  std::vector<std::string> icons;
  for (const std::string& line : Lines(UictlOut({"tray"}))) {
    auto f = layer::AutomationFields(line);
    // Only icons whose second field is 130 are kept, as "130 <third> <fourth>".
    if (f.size() == 4 && f[1] == "130") icons.push_back(f[1] + " " + f[2] + " " + f[3]);
  }
  return icons;
}

std::vector<std::string> Actions(const DemoCenter& centre) {
  std::vector<std::string> names;
  for (const CenterLogLine& l : centre.Log()) names.push_back(l.name);
  return names;
}

Demo::Demo(const std::vector<std::string>& centreArgs) {
  std::string dir = tavrin::test::Prefix() + "/centre";
  std::filesystem::create_directories(dir);
  // The centre starts first because its Base address is written into the settings below.
  centre_ = std::make_unique<DemoCenter>(dir, centreArgs);
  EXPECT_TRUE(centre_->Running());
  std::string source = getenv("TAVRIN_SOURCE_DIR") ? getenv("TAVRIN_SOURCE_DIR") : ".";
  EXPECT_EQ(Reg({"import", source + "/tests/fixtures/prefix/demo.reg"}), 0);
  EXPECT_EQ(Reg({"add", kSettingsKey, "/v", "InterfaceCenterAddress", "/t", "REG_SZ", "/d", centre_->Base(), "/reg:32", "/f"}), 0);
  // No update question at start unless a test asks for one.
  EXPECT_EQ(Reg({"add", kSettingsKey, "/v", "UpdateApp", "/t", "REG_DWORD", "/d", "0", "/reg:32", "/f"}), 0);
  TrustDemoCa();
}

void Demo::SetProbeHosts(const std::string& hosts) {
  EXPECT_EQ(Reg({"add", kSettingsKey, "/v", "NetworkProbeHosts", "/t", "REG_MULTI_SZ", "/d", hosts, "/reg:32", "/f"}), 0);
}

std::unique_ptr<Process> Demo::Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_.empty() ? BinPath("VRNQTavrin") : program_};
  argv.insert(argv.end(), args.begin(), args.end());
  // Each start writes its own numbered output file, so a restarted program does not overwrite the
  // earlier output.
  std::string out = tavrin::test::Prefix() + "/tavrin-" + std::to_string(++started_) + ".out";
  // A sanitizer's finding ends the program with a signal, never with one of its own exit codes.
  const char* asan = getenv("ASAN_OPTIONS");
  const char* ubsan = getenv("UBSAN_OPTIONS");
  // Appended to any options already set, so a finding aborts and the exit status shows a signal.
  std::string sanitizers = std::string(asan ? asan : "") + ":abort_on_error=1";
  std::string undefined = std::string(ubsan ? ubsan : "") + ":halt_on_error=1:abort_on_error=1";
  // Launches only recorded; no device of this machine seen, none plugged in but the test's; housekeeping
  // ticks only when a test sends one.
  std::string sysfs = tavrin::test::Prefix() + "/usb-sysfs";
  std::filesystem::create_directories(sysfs);
  return std::make_unique<Process>(
      argv,
      std::map<std::string, std::string>{{"TAVRIN_URL_OPENER", ""},
                                         {"TAVRIN_NO_UDEV", "1"},
                                         {"TAVRIN_NO_HOUSEKEEPING_TIMER", "1"},  // the tests tick
                                         // (WM_TIMER) and post the tool jobs as a repair would
                                         {"TAVRIN_ADMIT_REMOTE_MESSAGES", "275,3044,3047"},
                                         {"TAVRIN_USB_SYSFS", sysfs},
                                         {"TAVRIN_REFUSE_THREADS_WHILE", ThreadRefusalFile()},
                                         {"ASAN_OPTIONS", sanitizers},
                                         {"UBSAN_OPTIONS", undefined}},
      out);
}

std::unique_ptr<Process> Demo::StartMain(const std::vector<std::string>& args) {
  auto p = Start(args);
  // Window, then tray icon, then a sent message: each waits for a later stage of start-up.
  EXPECT_EQ(Uictl({"wait", "window", kMain}), 0) << p->Output();
  EXPECT_TRUE(WaitUntil([] { return !TrayIcons130().empty(); })) << p->Output();
  // Answered from the message loop, so after the start-up's ShowWindow.
  EXPECT_EQ(Uictl({"send", kMain, "0", "0", "0"}), 0);
  return p;
}

}  // namespace e2e
