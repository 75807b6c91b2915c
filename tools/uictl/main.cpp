// uictl: the command-line client of the automation sockets of the processes in TAVRIN_PREFIX.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "layer/automation.h"
#include "layer/prefix.h"
#include "win/window.h"

namespace {

// Printed unchanged for --help or -h.
const char kUsage[] =
    "usage: uictl [--timeout <s>] <command> [arguments]\n"
    "Drives the windows of the processes of TAVRIN_PREFIX. <win> is a window handle (decimal or 0x hex),\n"
    "a class name or a caption. Output fields are tab-separated; exit 0 on success, 1 with one error line.\n"
    "\n"
    "  windows                           hwnd pid class caption visible, per top-level window\n"
    "  send <win> <msg> <wparam> <lparam> the message's result (numbers decimal or 0x hex)\n"
    "  post <win> <msg> <wparam> <lparam>\n"
    "  tray                              hwnd uid callback tip, per tray icon\n"
    "  tray-click <uid> [<message>]      delivers the icon's callback; message: a number or lbuttondblclk,\n"
    "                                    lbuttonup, rbuttonup (default lbuttondblclk)\n"
    "  balloons                          hwnd uid title text, per open balloon\n"
    "  png <win> <file>                  writes the window, freshly painted, as PNG\n"
    "  find <win> <control>              x y w h visible enabled\n"
    "  text <win> <control>              the control's text (refused for a password field)\n"
    "  state <win> <control>             visible=1 enabled=1 selected=0 checked=0\n"
    "  look <win> <control>              playing=0, bkimage=..., tooltip=... (one a line)\n"
    "  click <win> <control>             as the mouse does: a button, or a row (selected; a tree node\n"
    "                                    opens or closes)\n"
    "  select <win> <control> [index]\n"
    "  type <win> <control> <text>\n"
    "  menu <win> <command-name>         chooses a command of the open menu\n"
    "  button <win> <text|id>            presses a button of the open message box or dialog\n"
    "  list <win> <control>              one line per child item text (password fields left out)\n"
    "  usb <win> arrival|removal <path>  a USB device-interface event for the process of the window\n"
    "  wait window <win>                 until the window exists\n"
    "  wait gone <win>                   until the window no longer exists\n"
    "  wait text <win> <control> <text>  until the control shows the text\n"
    "  --timeout <s> bounds each wait and request (default 10).\n"
    "\n"
    "<control> is a name (the first control of that name), name#<n> (the control of that name numbered n\n"
    "from 0 in tree order), @<class>[#<n>] for controls without a name (a class as the kit names it, e.g.\n"
    "@TreeNodeUI#2), or a path of these joined by '/', each step among the descendants of the one before:\n"
    "  toolmgr_install#2   helpTreeView/@TreeNodeUI#1   list_toolmgr/@ListContainerElementUI#1/toolmgr_install\n";

// In milliseconds. It bounds every AutomationRequest and every WaitFor, and only SetTimeout
// changes it.
int g_timeoutMs = 10000;

// One top-level window as a process reports it. pid is the peer that answered, not a field of the
// reply.
struct Win {
  unsigned long long hwnd;
  DWORD pid;
  std::string cls, caption;
  bool visible;
};

// Every error path ends here with one line on stderr and exit status 1, as the usage text
// promises.
[[noreturn]] void Fail(const std::string& message) {
  fprintf(stderr, "uictl: %s\n", message.c_str());
  exit(1);
}

// A text as one output field: tabs and line ends become blanks.
std::string OneField(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// getline strips only '\n', so a '\r' stays in the line; empty lines are dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Base 0 accepts decimal, 0x hex, and a leading 0 as octal. A leading '-' or an unsigned overflow
// falls back to strtoll, so "-1" becomes 2^64 - 1. Trailing characters, or overflow in both
// parsers, yield nullopt.
std::optional<unsigned long long> Number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end;
  errno = 0;
  unsigned long long v = strtoull(s.c_str(), &end, 0);
  if (errno || *end || s[0] == '-') {
    long long neg = strtoll(s.c_str(), &end, 0);
    if (errno || *end) return std::nullopt;
    return static_cast<unsigned long long>(neg);
  }
  return v;
}

unsigned long long NumberArg(const std::string& s) {
  auto v = Number(s);
  if (!v) Fail("not a number: " + s);
  return *v;
}

// Asks every automation peer for its windows and skips any peer that does not answer. Only lines
// of exactly 5 fields count, and a non-numeric handle in one of them ends the program through
// NumberArg.
std::vector<Win> AllWindows() {
  std::vector<Win> all;
  for (DWORD pid : layer::AutomationPeers()) {
    std::string reply;
    if (!layer::AutomationRequest(pid, {"windows"}, reply, g_timeoutMs)) continue;
    for (auto& line : Lines(reply)) {
      auto f = layer::AutomationFields(line);
      if (f.size() == 5) all.push_back(Win{NumberArg(f[0]), pid, f[2], f[3], f[4] == "1"});
    }
  }
  return all;
}

// By handle, else by class, else by caption; a visible match first.
std::optional<Win> Lookup(const std::string& name) {
  auto all = AllWindows();
  auto n = Number(name);
  std::optional<Win> found;
  for (int pass = 0; pass < 3 && !found; ++pass) {
    for (auto& w : all) {
      bool match = pass == 0 ? (n && w.hwnd == *n) : pass == 1 ? w.cls == name : w.caption == name;
      if (match && (!found || (w.visible && !found->visible))) found = w;
    }
  }
  return found;
}

Win Need(const std::string& name) {
  auto w = Lookup(name);
  if (!w) Fail("no window " + name);
  return *w;
}

// On failure, whatever reply holds becomes the error line.
std::string Ask(DWORD pid, const std::vector<std::string>& request) {
  std::string reply;
  if (!layer::AutomationRequest(pid, request, reply, g_timeoutMs)) Fail(reply);
  return reply;
}

// An empty reply prints nothing; a reply lacking a final newline gets one.
void Print(const std::string& reply) {
  if (reply.empty()) return;
  fputs(reply.c_str(), stdout);
  if (reply.back() != '\n') fputc('\n', stdout);
}

// Polls ready every 100 ms until it holds or g_timeoutMs has passed since the start. A timeout
// fails the program; otherwise the 0 returned becomes the exit status.
template <typename F>
int WaitFor(F ready, const std::string& what) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeoutMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) Fail("timed out waiting for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

// A known name maps to its message; any other text must be a number or the program fails.
UINT MouseMessage(const std::string& s) {
  static const std::map<std::string, UINT> names = {
      {"lbuttondblclk", WM_LBUTTONDBLCLK}, {"lbuttonup", WM_LBUTTONUP}, {"lbuttondown", WM_LBUTTONDOWN},
      {"rbuttonup", WM_RBUTTONUP},         {"rbuttondown", WM_RBUTTONDOWN}};
  auto it = names.find(s);
  return it != names.end() ? it->second : UINT(NumberArg(s));
}

// Seconds, with fractions allowed, above 0 and at most 86400; the negated comparison also rejects
// NaN. For example, "2.5" gives 2500.
void SetTimeout(const std::string& seconds) {
  char* end;
  double s = strtod(seconds.c_str(), &end);
  if (*end || !(s > 0 && s <= 86400)) Fail("bad time-out: " + seconds);
  g_timeoutMs = int(s * 1000);
}

int Run(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  // The bounds count the command itself, so need(1, 1) means no arguments.
  auto need = [&](size_t min, size_t max) {
    if (a.size() < min || a.size() > max) Fail("wrong arguments for " + cmd + " (see uictl --help)");
  };
  if (cmd == "windows") {
    need(1, 1);
    for (auto& w : AllWindows())
      printf("%llu\t%u\t%s\t%s\t%d\n", w.hwnd, w.pid, OneField(w.cls).c_str(), OneField(w.caption).c_str(),
             w.visible ? 1 : 0);
    return 0;
  }
  if (cmd == "tray" || cmd == "balloons") {
    need(1, 1);
    for (DWORD pid : layer::AutomationPeers()) {
      std::string reply;
      // Peers that do not answer are skipped silently; each answering peer's reply is printed in
      // turn.
      if (layer::AutomationRequest(pid, {cmd}, reply, g_timeoutMs)) Print(reply);
    }
    return 0;
  }
  if (cmd == "usb") {
    need(4, 4);
    Print(Ask(Need(a[1]).pid, {"usb", a[2], a[3]}));
    return 0;
  }
  if (cmd == "tray-click") {
    need(2, 3);
    std::string message = std::to_string(MouseMessage(a.size() == 3 ? a[2] : "lbuttondblclk"));
    unsigned long long uid = NumberArg(a[1]);
    // Only the tray listing tells which process owns the uid, so each peer is asked in turn. The
    // first line whose second field parses to uid sends the click to that peer, together with the
    // line's handle.
    for (DWORD pid : layer::AutomationPeers()) {
      std::string reply;
      if (!layer::AutomationRequest(pid, {"tray"}, reply, g_timeoutMs)) continue;
      for (auto& line : Lines(reply)) {
        auto f = layer::AutomationFields(line);
        if (f.size() >= 2 && Number(f[1]) == uid) {
          Ask(pid, {"tray-click", f[0], f[1], message});
          return 0;
        }
      }
    }
    Fail("no tray icon " + a[1]);
  }
  if (cmd == "send" || cmd == "post") {
    need(5, 5);
    Win w = Need(a[1]);
    std::vector<std::string> request = {cmd, std::to_string(w.hwnd)};
    for (size_t i = 2; i < 5; ++i) request.push_back(std::to_string(NumberArg(a[i])));
    // Only send has a result to wait for, so only send passes the time-out on to the peer.
    if (cmd == "send") request.push_back(std::to_string(g_timeoutMs));
    Print(Ask(w.pid, request));
    return 0;
  }
  if (cmd == "png") {
    need(3, 3);
    Win w = Need(a[1]);
    // Made absolute because the peer process writes the file, and its working directory may differ
    // from this one.
    Ask(w.pid, {"png", std::to_string(w.hwnd), std::filesystem::absolute(a[2]).string()});
    return 0;
  }
  if (cmd == "wait") {
    if (a.size() < 3) Fail("wrong arguments for wait (see uictl --help)");
    if (a[1] == "window" && a.size() == 3) return WaitFor([&] { return Lookup(a[2]).has_value(); }, a[2]);
    if (a[1] == "gone" && a.size() == 3) return WaitFor([&] { return !Lookup(a[2]); }, "the end of " + a[2]);
    if (a[1] == "text" && a.size() == 5) {
      return WaitFor(
          [&] {
            // Each poll looks the window up again, so the wait also covers a window that appears
            // late. A failed request counts as not ready.
            auto w = Lookup(a[2]);
            std::string reply;
            return w && layer::AutomationRequest(w->pid, {"ui", std::to_string(w->hwnd), "text", a[3]}, reply,
                                                 g_timeoutMs) &&
                   reply == a[4];
          },
          "text \"" + a[4] + "\" in " + a[3]);
    }
    Fail("unknown wait condition (see uictl --help)");
  }
  // Argument-count bounds per control command, the command included. Each of these commands
  // forwards its arguments unchanged after "ui", the handle and the command.
  static const std::map<std::string, std::pair<size_t, size_t>> controls = {
      {"find", {3, 3}}, {"text", {3, 3}}, {"state", {3, 3}}, {"click", {3, 3}}, {"select", {3, 4}},
      {"type", {4, 4}}, {"menu", {3, 3}}, {"button", {3, 3}}, {"list", {3, 3}}, {"look", {3, 3}}};
  auto it = controls.find(cmd);
  if (it == controls.end()) Fail("unknown command " + cmd + " (see uictl --help)");
  need(it->second.first, it->second.second);
  Win w = Need(a[1]);
  std::vector<std::string> request = {"ui", std::to_string(w.hwnd), cmd};
  request.insert(request.end(), a.begin() + 2, a.end());
  Print(Ask(w.pid, request));
  return 0;
}

}  // namespace

// The servers answer only their own user: another user's prefix would look empty.
void RefuseOtherUsersPrefix() {
  // If the run directory cannot be stat'ed, the check passes; only an existing directory owned by
  // another effective user is refused.
  struct stat st{};
  std::string run = layer::RunDir();
  if (stat(run.c_str(), &st) == 0 && st.st_uid != geteuid())
    Fail("the windows of " + run + " belong to another user");
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) Fail("no command (see uictl --help)");
  // Help is handled before the owner check, so it works for any user.
  if (args[0] == "--help" || args[0] == "-h") {
    fputs(kUsage, stdout);
    return 0;
  }
  RefuseOtherUsersPrefix();
  // The trailing form is checked after this leading one, so both may be given and the trailing
  // value wins.
  if (args[0] == "--timeout") {
    if (args.size() < 3) Fail("--timeout needs seconds and a command");
    SetTimeout(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  // "wait ... --timeout <s>" is accepted at the end too.
  if (args.size() >= 3 && args[args.size() - 2] == "--timeout") {
    SetTimeout(args.back());
    args.resize(args.size() - 2);
  }
  return Run(args);
}
