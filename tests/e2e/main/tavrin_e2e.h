// End to end: VRNQTavrin in the test's own prefix, seeded like the demo prefix and pointed at its own
// demo-center; uictl and reg run with a bounded time; whatever a test starts is ended with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo_center.h"

namespace e2e {

// A program of build/bin started in the background, its output in a file; killed when still running at the end.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& outputFile);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Alive();
  // The exit code (128 + signal when killed), -1 when still running after timeoutMs.
  int Wait(int timeoutMs = 60000);
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = -1;
  std::string outputFile_;
};

std::string BinPath(const std::string& program);
// Runs a program of build/bin to its end (killed after timeoutMs): the exit code, its stdout in *out.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr, int timeoutMs = 30000);
// uictl with a 60 s bound for its waits and requests (a loaded machine may stall that long).
int Uictl(const std::vector<std::string>& args, std::string* out = nullptr);
std::string UictlOut(const std::vector<std::string>& args);  // stdout, "" on failure
// A request whose handling may end the program: done, or the process ended before uictl had the answer
// (the exit code then tells whether it was handled).
bool UictlEnding(const std::vector<std::string>& args, std::string* out = nullptr);
// Opens the tray menu and chooses a command, once the menu window is there; like UictlEnding for a
// command that ends the program.
bool ChooseTrayCommand(const std::string& command, std::string* out = nullptr);
// The main window is gone after SC_CLOSE with lParam 1 and the program's exit code is 1.
void CloseMain(class Process& p);
int Reg(const std::vector<std::string>& args);
// While on, no thread of a program that Demo starts can start (the layer's TAVRIN_REFUSE_THREADS_WHILE).
void RefuseThreadStarts(bool refuse);

// Polls the condition (a uictl or log query) for at most timeoutMs: after 100 ms, then less often, at
// least once a second.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = 60000);
// The message box of that window class is up and laid out: its texts and buttons are set at its first paint
// ("windowinit"), after its window is listed.
bool BoxShown(const std::string& box = "UIMessageBox", int timeoutMs = 60000);
// The Linux path of the file of that name under drive C: of the prefix, "" when there is none.
std::string DriveCFile(const std::string& name);

struct WindowRow {
  std::string hwnd, pid, cls, caption;
  bool visible = false;
};
std::vector<WindowRow> Windows();
// The icons 130 of "uictl tray", as "uid callback tip".
std::vector<std::string> TrayIcons130();

// The centre's actions in arrival order.
std::vector<std::string> Actions(const DemoCenter& centre);

constexpr char kMain[] = "OrvandelTavrin";
// The thread of the window (the main window by default) answers an empty message within boundSeconds
// (uictl windows is answered off that thread and says nothing about it). The bound is far above the second
// the window may take, for a loaded machine, and far below the stalls it tells apart.
bool Answers(const std::string& window = kMain, int boundSeconds = 5);
// The system's key; the program reads it in the 32-bit view ("/reg:32").
constexpr char kSettingsKey[] = "HKLM\\SOFTWARE\\VRNQTavrinTool";

// One prefix: the demo seed, the centre of this test (started with centreArgs), its CA trusted.
class Demo {
 public:
  explicit Demo(const std::vector<std::string>& centreArgs = {});
  DemoCenter& Centre() { return *centre_; }
  void SetProbeHosts(const std::string& hosts);  // REG_MULTI_SZ data, "\0" between hosts
  // The program Start runs instead of build/bin/VRNQTavrin (a copy that an update may replace).
  void SetProgram(const std::string& path) { program_ = path; }
  // Starts VRNQTavrin with the arguments; launches are only recorded, USB devices only injected.
  std::unique_ptr<Process> Start(const std::vector<std::string>& args = {});
  // Starts it and waits until its main window and tray icon are there and its message loop runs.
  std::unique_ptr<Process> StartMain(const std::vector<std::string>& args = {});

 private:
  std::unique_ptr<DemoCenter> centre_;
  int started_ = 0;
  std::string program_;
};

}  // namespace e2e
