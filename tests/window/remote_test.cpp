// Windows of another process, the tray and PNG capture through automation, and uictl as a process.
#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "layer/automation.h"
#include "layer/display.h"
#include "layer/prefix.h"
#include "window_fixture.h"

extern char** environ;

using namespace windowtest;

namespace {

constexpr UINT kDouble = WM_USER + 5, kHide = WM_USER + 6, kHang = WM_USER + 7, kTrayCallback = WM_USER + 25;

// The test messages take scalars, so other processes may send them.
void AdmitTestMessages() {
  for (UINT msg : {kDouble, kHide, kHang}) layer::AdmitRemoteMessage(msg);
}

// The child process: a hidden window that doubles kDouble's wParam, hides on kHide, sleeps 3 s on kHang.
TAVRIN_CHILD(windowChild) {
  AdmitTestMessages();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"TavrinRemoteChild";
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kDouble) return LRESULT(w * 2);
    if (msg == kHide) ShowWindow(hwnd, SW_HIDE);
    if (msg == kHang) Sleep(3000);
    return DefWindowProcW(hwnd, msg, w, l);
  };
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"child", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                              nullptr);
  if (!hwnd) return 1;
  tavrin::test::ToParent(std::to_string(uintptr_t(hwnd)));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

class Remote : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    AdmitTestMessages();
  }

  // The child's window handle, from its report line.
  HWND StartChild() {
    child_.emplace(tavrin::test::StartChild("windowChild"));
    auto line = child_->Receive(10000);
    return line ? reinterpret_cast<HWND>(uintptr_t(strtoull(line->c_str(), nullptr, 10))) : nullptr;
  }

  // Runs build/bin/uictl, pumping this thread's messages meanwhile (it may ask this process's windows); its exit
  // code, and its output in output.
  int Uictl(const std::vector<std::string>& args, std::string& output) {
    std::string out = dir_ + "/uictl.out";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv = {std::string(getenv("TAVRIN_BIN_DIR")) + "/uictl"};
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    int status = -1;
    if (pid > 0) PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    output = ss.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::optional<tavrin::test::Child> child_;
};

TEST_F(Remote, WindowOfAnotherProcessAnswersUntilItDies) {
  HWND hwnd = StartChild();
  ASSERT_TRUE(hwnd);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNORMAL)) << "it was hidden";
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(SetForegroundWindow(hwnd));
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  EXPECT_EQ(pid_t(pid), child_->pid());
  EXPECT_EQ(SendMessageW(hwnd, kDouble, 21, 0), 42);
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(hwnd, kDouble, 50, 0, SMTO_ABORTIFHUNG, 5000, &result), 1);
  EXPECT_EQ(result, DWORD_PTR(100));

  ASSERT_TRUE(PostMessageW(hwnd, kHide, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(hwnd); }));

  // The child's thread sleeps in the handler of kHang: both sends give up at their time-out.
  EXPECT_EQ(SendMessageTimeoutW(hwnd, kHang, 0, 0, SMTO_ABORTIFHUNG, 100, &result), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
  EXPECT_EQ(SendMessageTimeoutW(hwnd, kDouble, 1, 0, SMTO_ABORTIFHUNG, 200, &result), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));

  child_->Kill();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(SendMessageW(hwnd, kDouble, 1, 0), 0);
  EXPECT_EQ(SendMessageTimeoutW(hwnd, kDouble, 1, 0, SMTO_NORMAL, 5000, &result), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessageW(hwnd, kHide, 0, 0));
}

// A popup window "child" of a class that only does DefWindowProcW, registered on first use.
HWND PlainWindow(const wchar_t* className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = className;
  wc.lpfnWndProc = DefWindowProcW;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, className, L"child", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

// A child that keeps one window and has destroyed another: reports "<destroyed> <kept>", then waits.
TAVRIN_CHILD(destroyedWindowChild) {
  HWND made[2];
  for (HWND& w : made) {
    w = PlainWindow(L"TavrinRemoteDestroyed");
    if (!w) return 1;
  }
  if (!DestroyWindow(made[0])) return 2;
  tavrin::test::ToParent(std::to_string(uintptr_t(made[0])) + " " + std::to_string(uintptr_t(made[1])));
  tavrin::test::FromParent(30000);
  return 0;
}

// The handle of a window that its live process destroyed names no window for others: nothing answers to
// it, while the process's other window does.
TEST_F(Remote, DestroyedWindowOfALiveProcessIsNoWindow) {
  auto child = tavrin::test::StartChild("destroyedWindowChild");
  auto line = child.Receive(10000);
  ASSERT_TRUE(line);
  unsigned long long destroyed = 0, kept = 0;
  ASSERT_EQ(sscanf(line->c_str(), "%llu %llu", &destroyed, &kept), 2);
  HWND gone = reinterpret_cast<HWND>(uintptr_t(destroyed)), live = reinterpret_cast<HWND>(uintptr_t(kept));
  EXPECT_TRUE(IsWindow(live));
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(IsWindowVisible(gone));
  EXPECT_FALSE(ShowWindow(gone, SW_SHOWNORMAL));
  EXPECT_FALSE(SetForegroundWindow(gone));
  EXPECT_FALSE(IsWindowVisible(live));
  child.Send("done");
  EXPECT_EQ(child.Wait(), 0);
}

std::string Ask(const std::vector<std::string>& request) {
  std::string reply;
  EXPECT_TRUE(layer::AutomationRequest(GetCurrentProcessId(), request, reply, 5000)) << reply;
  return reply;
}

TEST_F(Remote, TrayIconsAndBalloonsAreListedAndClickable) {
  HWND hwnd = Make();
  std::string h = std::to_string(uintptr_t(hwnd));
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = 130;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = kTrayCallback;
  nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wcscpy(nid.szTip, L"OrvandelTavrin");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)) << "the same icon twice";
  EXPECT_EQ(Ask({"tray"}), h + "\t130\t" + std::to_string(kTrayCallback) + "\tOrvandelTavrin");

  nid.uFlags = NIF_TIP | NIF_INFO;
  wcscpy(nid.szTip, L"程序更新中");
  wcscpy(nid.szInfo, L"下载错误，升级失败！");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_EQ(Ask({"tray"}), h + "\t130\t" + std::to_string(kTrayCallback) + "\t程序更新中");
  EXPECT_EQ(Ask({"balloons"}), h + "\t130\t\t下载错误，升级失败！");

  std::string reply;
  EXPECT_FALSE(layer::AutomationRequest(GetCurrentProcessId(), {"tray-click", h, "131", "515"}, reply, 5000));
  std::vector<LPARAM> clicks;
  Program([&](HWND, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg == kTrayCallback && w == 130 && l != NIN_BALLOONSHOW) clicks.push_back(l);
    return std::nullopt;
  });
  Ask({"tray-click", h, "130", std::to_string(WM_LBUTTONDBLCLK)});
  std::string out;
  ASSERT_EQ(Uictl({"tray-click", "130", "rbuttonup"}, out), 0) << out;
  EXPECT_TRUE(PumpUntil([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks, (std::vector<LPARAM>{WM_LBUTTONDBLCLK, WM_RBUTTONUP}));
  EXPECT_EQ(Uictl({"tray-click", "131"}, out), 1);
  EXPECT_EQ(out, "uictl: no tray icon 131\n");

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_EQ(Ask({"tray"}), "");
  EXPECT_EQ(Ask({"balloons"}), "") << "the balloon goes with its icon";
  DestroyIcon(nid.hIcon);
}

std::optional<LRESULT> PaintGreen(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_PAINT) return std::nullopt;
  PAINTSTRUCT ps;
  cairo_t* cr = layer::DcCairo(BeginPaint(hwnd, &ps));
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(Remote, UictlListsSendsAndWritesPng) {
  HWND hwnd = Make(WS_POPUP, 30, 20);  // hidden: the PNG still comes from a fresh repaint
  SetWindowTextW(hwnd, L"在线升级");
  Program([](HWND h, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg == kDouble) return LRESULT(w * 2);
    return PaintGreen(h, msg, w, l);
  });
  std::string h = std::to_string(uintptr_t(hwnd)), out;

  ASSERT_EQ(Uictl({"windows"}, out), 0) << out;
  EXPECT_NE(out.find(h + "\t" + std::to_string(getpid()) + "\tTavrinTestWindow\t在线升级\t0\n"), std::string::npos)
      << out;

  ASSERT_EQ(Uictl({"send", "在线升级", std::to_string(kDouble), "8", "0"}, out), 0) << out;
  EXPECT_EQ(out, "16\n");

  std::string png = dir_ + "/w.png";
  ASSERT_EQ(Uictl({"png", h, png}, out), 0) << out;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 30);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + 10 * cairo_image_surface_get_stride(s));
  EXPECT_EQ(px[15], 0xFF00FF00u);
  cairo_surface_destroy(s);

  // Control-level requests go to the kit's handler, on the window's own thread.
  DWORD handlerThread = 0;
  layer::SetAutomationHandler([&](HWND target, const std::vector<std::string>& request, std::string& reply) {
    handlerThread = GetCurrentThreadId();
    if (target != hwnd || request.size() != 2 || request[0] != "text") return reply = "no such control", false;
    reply = "文本 of " + request[1];
    return true;
  });
  ASSERT_EQ(Uictl({"text", h, "down_current_name"}, out), 0) << out;
  EXPECT_EQ(out, "文本 of down_current_name\n");
  EXPECT_EQ(handlerThread, GetCurrentThreadId());
  EXPECT_EQ(Uictl({"click", "TavrinTestWindow", "nothing"}, out), 1);
  EXPECT_EQ(out, "uictl: no such control\n");
  layer::SetAutomationHandler(nullptr);

  EXPECT_EQ(Uictl({"text", "NoSuchWindow", "x"}, out), 1);
  EXPECT_EQ(out, "uictl: no window NoSuchWindow\n");
  EXPECT_EQ(Uictl({"frobnicate"}, out), 1);
  DestroyWindow(hwnd);
  EXPECT_EQ(Uictl({"wait", "gone", h, "--timeout", "5"}, out), 0) << out;
}

TEST_F(Remote, UictlSaysWhenTheWindowsBelongToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the prefix to another user needs root";
  ASSERT_TRUE(Make());
  std::string run = layer::RunDir(), out;
  ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
  int code = Uictl({"windows"}, out);
  ASSERT_EQ(chown(run.c_str(), geteuid(), getegid()), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "uictl: the windows of " + run + " belong to another user\n");
}

// A socket of run/ (its path may be too long for sun_path): bound (listen) or connected; dirFd stays open.
int RunSocket(const std::string& name, bool listen, int& dirFd) {
  dirFd = open(layer::RunDir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dirFd, name.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto* a = reinterpret_cast<sockaddr*>(&addr);
  bool ok = fd >= 0 &&
            (listen ? bind(fd, a, sizeof addr) == 0 && ::listen(fd, 4) == 0 : connect(fd, a, sizeof addr) == 0);
  if (!ok && fd >= 0) close(fd);
  return ok ? fd : -1;
}

TEST_F(Remote, HostileFieldsOfRequestsNeitherOverflowNorReachAddresses) {
  HWND hwnd = Make();
  std::string h = std::to_string(uintptr_t(hwnd));
  constexpr UINT kServerData = WM_USER + 2017;  // a program message whose lParam is a pointer
  std::vector<LPARAM> serverData;                // the lParams that reached the window (its thread only)
  Program([&](HWND, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg == kDouble) return LRESULT(w * 2);
    if (msg == kServerData) serverData.push_back(l);
    return std::nullopt;
  });
  // A time-out too large for the clock is as good as none.
  EXPECT_EQ(Ask({"send", h, std::to_string(kDouble), "4", "0", "9223372036854775807"}), "8");
  // From outside only messages known to take scalars arrive: parameters that would be addresses in the
  // sender's memory (a system message's record, a timer procedure, a program message's reply text) are
  // refused, by a request or by a call, and so is a message that takes a pointer or is the program's own
  // when it carries zeros, and a timer tick whatever it carries (it would run the window's timed work);
  // known scalars, the empty message and the tray icon's callback pass.
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = 7;
  nid.uFlags = NIF_MESSAGE;
  nid.uCallbackMessage = kTrayCallback;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  struct {
    UINT msg;
    uint64_t wParam, lParam;
    bool admitted;
  } const cases[] = {
      {WM_SETTEXT, 0, 4096, false},           {WM_TIMER, 7, 4096, false},
      {WM_DEVICECHANGE, 0x8000, 4096, false}, {kServerData, 4, 0x4141414141, false},
      {kServerData, 0, 0, false},             {WM_GETMINMAXINFO, 0, 0, false},
      {WM_NCCREATE, 0, 0, false},             {WM_SETTEXT, 0, 0, false},
      {WM_TIMER, 7, 0, false},                {WM_NULL, 0, 0, true},
      {kTrayCallback, 7, WM_LBUTTONUP, true}, {kTrayCallback + 1, 7, WM_LBUTTONUP, false},
  };
  for (const auto& c : cases) {
    for (std::string verb : {"send", "post"}) {
      std::vector<std::string> request = {verb, h, std::to_string(c.msg), std::to_string(c.wParam),
                                          std::to_string(c.lParam)};
      if (verb == "send") request.push_back("5000");
      std::string reply;
      EXPECT_EQ(layer::AutomationRequest(GetCurrentProcessId(), request, reply, 5000), c.admitted)
          << verb << " " << c.msg << " " << c.lParam << ": " << reply;
    }
  }
  Ask({"post", h, std::to_string(kHide), "0", "0"});
  EXPECT_TRUE(PumpUntil([] { return TheScript().Saw(kHide); }));
  for (UINT refused : {UINT(WM_SETTEXT), UINT(WM_GETMINMAXINFO)}) EXPECT_FALSE(TheScript().Saw(refused)) << refused;
  EXPECT_TRUE(serverData.empty());
  Shell_NotifyIconW(NIM_DELETE, &nid);
}

TEST_F(Remote, PeerAnsweringGarbageToASendIsNoWindow) {
  ASSERT_TRUE(Make());  // run/windows exists
  // A window of "process 1" (alive, so the owner file counts), whose socket answers "ok" without a number.
  constexpr uintptr_t kFake = 0x7FFF0000;
  std::ofstream(layer::RunDir() + "/windows/" + std::to_string(kFake)) << "1\n";
  int dirFd;
  int server = RunSocket("win-1.sock", true, dirFd);
  ASSERT_GE(server, 0);
  std::thread peer([server] {
    for (int i = 0; i < 3; ++i) {
      int fd = accept(server, nullptr, nullptr);
      if (fd < 0) return;
      char c;
      while (recv(fd, &c, 1, 0) == 1 && c != '\n') {
      }
      const char reply[] = "ok\nnot a number\n";
      send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
      close(fd);
    }
  });
  HWND fake = reinterpret_cast<HWND>(kFake);
  EXPECT_EQ(SendMessageW(fake, kDouble, 1, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  DWORD_PTR result = 5;
  EXPECT_EQ(SendMessageTimeoutW(fake, kDouble, 1, 0, SMTO_NORMAL, 2000, &result), 0);
  EXPECT_EQ(result, DWORD_PTR(5));
  EXPECT_EQ(SendMessageTimeoutW(fake, kDouble, 1, 0, SMTO_NORMAL, INT_MAX, &result), 0) << "a time-out near the top";
  shutdown(server, SHUT_RDWR);  // ends the peer's accept, whatever happened
  peer.join();
  close(server);
  close(dirFd);
}

TEST_F(Remote, PeerThatNeverStopsAnsweringIsCutOff) {
  int dirFd;
  int server = RunSocket("win-1.sock", true, dirFd);
  ASSERT_GE(server, 0);
  std::thread peer([server] {
    int fd = accept(server, nullptr, nullptr);
    if (fd < 0) return;
    std::string chunk = "ok\n" + std::string(64 * 1024, 'x');
    while (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    close(fd);
  });
  std::string reply;
  EXPECT_FALSE(layer::AutomationRequest(1, {"windows"}, reply, -1));
  EXPECT_EQ(reply, "reply too large");
  shutdown(server, SHUT_RDWR);
  peer.join();
  close(server);
  close(dirFd);
}

TEST_F(Remote, ClientSendingAByteAtATimeIsCutOff) {
  ASSERT_TRUE(Make());
  int dirFd;
  int client = RunSocket("win-" + std::to_string(getpid()) + ".sock", false, dirFd);
  ASSERT_GE(client, 0);
  // A byte every 2 s never finishes the line; the server gives up 10 s after the connection (not 10 s after the
  // last byte, at 16 s).
  std::string dribble = "wind";
  for (char c : dribble) {
    ASSERT_EQ(send(client, &c, 1, MSG_NOSIGNAL), 1);
    Sleep(2000);
  }
  pollfd ready{client, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 5000), 1) << "the server still reads";
  char c;
  EXPECT_EQ(recv(client, &c, 1, 0), 0) << "closed without a reply";
  close(client);
  close(dirFd);
}

TEST_F(Remote, ServerOutlivesRunningOutOfDescriptors) {
  std::string h = std::to_string(uintptr_t(Make()));
  EXPECT_EQ(Ask({"iswindow", h}), "1");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fill;
  for (int fd; (fd = fcntl(2, F_DUPFD_CLOEXEC, 0)) >= 0;) fill.push_back(fd);
  ASSERT_GE(fill.size(), 2u);
  // Two descriptors left: the client's run/ folder and socket; the server's accept finds none.
  for (int i = 0; i < 2; ++i, fill.pop_back()) close(fill.back());
  int dirFd;
  int client = RunSocket("win-" + std::to_string(getpid()) + ".sock", false, dirFd);
  EXPECT_GE(client, 0);
  Sleep(300);  // the server's accept fails meanwhile (there is nothing to wait for)
  // The limit back before the descriptors (the server's threads start without needing any).
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  for (int fd : fill) close(fd);
  if (client >= 0) close(client);
  close(dirFd);
  EXPECT_EQ(Ask({"iswindow", h}), "1");
}

// A child with a window that ends as its argument says, once the parent says "go": exit(), destroying its
// window and then _exit (as the programs end), its window's thread ending, _exit with the window open.
TAVRIN_CHILD(socketChild) {
  auto make = [] { return PlainWindow(L"TavrinSocketChild"); };
  const std::string how = args.empty() ? "" : args[0];
  if (how == "thread") {
    int code = 0;
    std::thread([&] {
      if (!make()) code = 1;
      tavrin::test::ToParent("ready");
      if (!tavrin::test::FromParent(30000)) code = 2;
    }).join();
    return code;
  }
  HWND hwnd = make();
  if (!hwnd) return 1;
  tavrin::test::ToParent("ready");
  if (!tavrin::test::FromParent(30000)) return 2;
  if (how == "exit") exit(0);
  if (how == "destroy") DestroyWindow(hwnd);
  return 0;
}

bool SocketOf(pid_t pid) {
  return std::filesystem::exists(layer::RunDir() + "/win-" + std::to_string(pid) + ".sock");
}

// A process removes its run/ socket at its end; the socket of one that could not (killed, or ended with its
// windows open) goes when another process makes its own, and a running process keeps its socket.
TEST_F(Remote, SocketsOfEndedProcessesGo) {
  const struct {
    const char* how;
    bool removesItsOwn;
  } cases[] = {
      {"exit", true}, {"destroy", true}, {"thread", true}, {"kill", false}, {"windows open", false}, {"running", false},
  };
  std::vector<tavrin::test::Child> children;
  for (const auto& c : cases) {
    children.push_back(tavrin::test::StartChild("socketChild", {c.how}));
    ASSERT_EQ(children.back().Receive(20000).value_or(""), "ready") << c.how;
    EXPECT_TRUE(SocketOf(children.back().pid())) << c.how;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string how = cases[i].how;
    if (how == "running") continue;
    if (how == "kill") children[i].Kill();
    else children[i].Send("go");
    EXPECT_EQ(children[i].Wait(), how == "kill" ? 128 + SIGKILL : 0) << how;
    EXPECT_EQ(SocketOf(children[i].pid()), !cases[i].removesItsOwn) << how;
  }
  // This process makes its socket now.
  ASSERT_TRUE(Make());
  EXPECT_TRUE(SocketOf(getpid()));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(SocketOf(children[i].pid()), std::string(cases[i].how) == "running") << cases[i].how;
  // Its own goes with its last window and comes back with the next one, as often as that happens (more
  // often than connections are served at once: a stopped server keeps none of them).
  std::string h;
  for (int i = 0; i < 20; ++i) {
    for (HWND w : made_) DestroyWindow(w);
    made_.clear();
    EXPECT_FALSE(SocketOf(getpid()));
    h = std::to_string(uintptr_t(Make()));
  }
  EXPECT_EQ(Ask({"iswindow", h}), "1");
  children.back().Send("go");
  EXPECT_EQ(children.back().Wait(), 0);
}

// The connections waiting in the queue of this process's listening socket in the run/ folder (sock_diag), -1
// when it is not found.
int AcceptQueue() {
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return -1;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = 1 << TCP_LISTEN;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
  const std::string own = "/win-" + std::to_string(getpid()) + ".sock";
  int found = -1;
  bool done = send(nl, &ask, sizeof ask, 0) != ssize_t(sizeof ask);
  alignas(nlmsghdr) char buffer[32768];
  while (!done) {
    ssize_t n = recv(nl, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = int(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      auto* message = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      int length = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *message));
      std::string name;
      int queue = -1;
      for (auto* a = reinterpret_cast<rtattr*>(message + 1); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == UNIX_DIAG_NAME)  // the bound address, padded with zeros
          name.assign(static_cast<char*>(RTA_DATA(a)), strnlen(static_cast<char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
        if (a->rta_type == UNIX_DIAG_RQLEN) queue = int(static_cast<unix_diag_rqlen*>(RTA_DATA(a))->udiag_rqueue);
      }
      if (name.size() >= own.size() && name.compare(name.size() - own.size(), own.size(), own) == 0) found = queue;
    }
  }
  close(nl);
  return found;
}

int Threads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = dir ? readdir(dir) : nullptr)
    if (e->d_name[0] != '.') ++count;
  if (dir) closedir(dir);
  return count;
}

// Requests that hold their connection's thread until released (the verb runs on that thread).
struct Holds {
  std::mutex m;
  std::condition_variable changed;
  int inside = 0, most = 0;
  bool released = false;
};
Holds& TheHolds() {
  static auto* holds = new Holds;
  return *holds;
}

// Connections are served a bounded number at a time: more wait in the socket's queue without a thread, and
// are served as the others end; idle connections in any number leave the server answering once they close.
TEST_F(Remote, ConnectionsServedAtOnceAreBounded) {
  std::string h = std::to_string(uintptr_t(Make()));
  layer::AddProcessVerb("hold", [](const std::vector<std::string>&, std::string& reply) {
    Holds& holds = TheHolds();
    std::unique_lock lock(holds.m);
    holds.most = std::max(holds.most, ++holds.inside);
    holds.changed.notify_all();
    holds.changed.wait(lock, [&] { return holds.released; });
    --holds.inside;
    reply = "held";
    return true;
  });
  constexpr int kServed = 16, kWaiting = 8;
  const std::string own = "win-" + std::to_string(getpid()) + ".sock";
  const int threads = Threads();
  std::vector<int> clients;
  for (int i = 0; i < kServed + kWaiting; ++i) {
    int dirFd;
    int fd = RunSocket(own, false, dirFd);
    close(dirFd);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "hold\n", 5, MSG_NOSIGNAL), 5);
    clients.push_back(fd);
  }
  Holds& holds = TheHolds();
  auto inside = [&] {
    std::lock_guard lock(holds.m);
    return holds.inside;
  };
  // The first ones are served; the others wait, in the queue (a server that took more serves more at once).
  EXPECT_TRUE(PumpUntil([&] { return (inside() == kServed && AcceptQueue() == kWaiting) || inside() > kServed; },
                        60000));
  EXPECT_EQ(inside(), kServed);
  EXPECT_EQ(AcceptQueue(), kWaiting);
  EXPECT_LE(Threads(), threads + kServed);
  {
    std::lock_guard lock(holds.m);
    holds.released = true;
    holds.changed.notify_all();
  }
  for (int fd : clients) {
    std::string reply;
    char buffer[64];
    pollfd ready{fd, POLLIN, 0};
    for (ssize_t n = 1; n > 0 && poll(&ready, 1, 60000) == 1;) {
      n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) reply.append(buffer, size_t(n));
    }
    EXPECT_EQ(reply, "ok\nheld");
    close(fd);
  }
  EXPECT_EQ(holds.most, kServed);

  // Idle connections: as many as the queue takes, then closed; the next request is answered.
  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) {
    int dirFd;
    int fd = RunSocket(own, false, dirFd);
    close(dirFd);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  EXPECT_LE(Threads(), threads + kServed);
  for (int fd : idle) close(fd);
  std::string reply;
  EXPECT_TRUE(layer::AutomationRequest(GetCurrentProcessId(), {"iswindow", h}, reply, 60000)) << reply;
  EXPECT_EQ(reply, "1");
  layer::AddProcessVerb("hold", nullptr);
}

}  // namespace
