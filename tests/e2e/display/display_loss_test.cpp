// The display of a running program goes away: the program ends by itself (and its single-instance guard with
// it), and a new start on a new display shows its window there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "layer/prefix.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

using namespace e2e;

namespace {

// A private Xvfb server; DISPLAY points at it from its start on.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {XVFB, "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, XVFB, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    close(fds[0]);
    if (!display_.empty()) setenv("DISPLAY", (":" + display_).c_str(), 1);
  }
  ~XServer() { Kill(); }
  bool Running() const { return !display_.empty(); }

  // Ends the server (as a session's end does); it closes every connection.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // A window of that caption is mapped on this server.
  bool Shows(const std::string& caption) const {
    Display* dpy = XOpenDisplay((":" + display_).c_str());
    if (!dpy) return false;
    bool shown = false;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes;
        XTextProperty name{};
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (XGetTextProperty(dpy, children[i], &name, XInternAtom(dpy, "_NET_WM_NAME", False)) && name.value)
          shown = caption == reinterpret_cast<const char*>(name.value);
        if (name.value) XFree(name.value);
      }
      if (children) XFree(children);
    }
    XCloseDisplay(dpy);
    return shown;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool SocketLeft(pid_t pid) {
  return std::filesystem::exists(layer::RunDir() + "/win-" + std::to_string(pid) + ".sock");
}

}  // namespace

// Each program on a display that is killed under it: it ends within a few seconds with its exit code, and the
// next start, on a new display, shows its window. The updater waits in its window's loop with nothing else
// to do (no download address: its download thread has ended at once).
TEST(DisplayLoss, TheProgramEndsAndStartsAgainOnANewDisplay) {
  Demo demo;
  int starts = 0;
  auto updater = [&] {
    std::string out = tavrin::test::Prefix() + "/updater-" + std::to_string(++starts) + ".out";
    return std::make_unique<Process>(
        std::vector<std::string>{BinPath("TavrinUpdate"), "", "C:\\Program Files\\VRNQTavrin.exe"},
        std::map<std::string, std::string>{}, out);
  };
  const struct {
    const char* caption;
    std::function<std::unique_ptr<Process>()> start;
    std::function<void(Process&)> close;  // the program's own end
  } cases[] = {
      {kMain, [&] { return demo.StartMain(); }, [](Process& p) { CloseMain(p); }},
      {"在线升级", updater,
       [](Process& p) {
         EXPECT_TRUE(UictlEnding({"post", "在线升级", "0x10", "0", "0"}));  // WM_CLOSE, as Alt+F4 gives
         EXPECT_EQ(p.Wait(), 1) << p.Output();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    auto first = std::make_unique<XServer>();
    ASSERT_TRUE(first->Running());
    auto p = c.start();
    ASSERT_TRUE(WaitUntil([&] { return first->Shows(c.caption); })) << p->Output();
    ASSERT_EQ(Uictl({"send", c.caption, "0", "0", "0"}), 0) << "its loop runs";
    first->Kill();
    // The bound only ends a test that fails: the program ends as soon as it sees the connection gone.
    EXPECT_EQ(p->Wait(30000), 1) << p->Output();
    EXPECT_FALSE(SocketLeft(p->Pid()));
    p.reset();

    XServer second;
    ASSERT_TRUE(second.Running());
    auto again = c.start();
    EXPECT_TRUE(WaitUntil([&] { return second.Shows(c.caption); })) << again->Output();
    c.close(*again);
    EXPECT_FALSE(SocketLeft(again->Pid()));
  }
}
