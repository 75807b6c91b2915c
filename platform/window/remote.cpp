// Windows across processes of one prefix. HWND numbers come from a counter in run/ (under flock); each window's
// owner pid is a file run/windows/<hwnd>; each process with windows serves run/win-<pid>.sock, one request per
// connection: a line of tab-separated fields, answered by "ok" or "error<TAB>reason" and the reply's lines.
// At most kMaxServed connections are served at once; further ones wait in the socket's queue. A process
// removes its socket when its last window is gone and when it exits; a socket of an ended process goes when
// another process of the prefix makes its own.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <semaphore>
#include <set>
#include <utility>

#include "internal.h"
#include "layer/automation.h"
#include "layer/display.h"
#include "layer/prefix.h"

using namespace winarea;

namespace {

constexpr size_t kMaxRequest = 64 * 1024;
constexpr size_t kMaxReply = 4 * 1024 * 1024;
constexpr int kRequestSeconds = 10;
constexpr int kMaxServed = 16;
constexpr uint64_t kMaxSendMs = 24ull * 3600 * 1000;
constexpr uintptr_t kFirstHwnd = 0x20;
constexpr uintptr_t kLastHwnd = kDesktopHwnd - 2;

std::string WindowsDir() { return layer::RunDir() + "/windows"; }

std::string SocketName(DWORD pid) { return "win-" + std::to_string(pid) + ".sock"; }

// The pids of the sockets in a run/ folder.
std::vector<DWORD> SocketPids(const std::string& run) {
  std::vector<DWORD> pids;
  DIR* dir = opendir(run.c_str());
  if (!dir) return pids;
  while (dirent* e = readdir(dir)) {
    unsigned pid;
    char tail[8];
    if (sscanf(e->d_name, "win-%u.%7s", &pid, tail) == 2 && strcmp(tail, "sock") == 0) pids.push_back(pid);
  }
  closedir(dir);
  return pids;
}

// The sockets of processes that ended without removing theirs (killed, crashed).
void RemoveStaleSockets(const std::string& run) {
  for (DWORD pid : SocketPids(run))
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) unlink((run + "/" + SocketName(pid)).c_str());
}

// The connections being served, process-wide.
std::counting_semaphore<kMaxServed>& ServedSlots() {
  static auto* slots = new std::counting_semaphore<kMaxServed>(kMaxServed);
  return *slots;
}

// This process's listening sockets by run/ folder (tests may switch prefixes), under ServerLock.
std::mutex& ServerLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, int>& Servers() {
  static auto* servers = new std::map<std::string, int>;
  return *servers;
}

// Removes the sockets and ends their listeners (shutdown wakes an accept). ServerLock held.
void StopServers() {
  for (auto& [run, server] : Servers()) {
    unlink((run + "/" + SocketName(GetCurrentProcessId())).c_str());
    shutdown(server, SHUT_RDWR);
  }
  Servers().clear();
}

// Socket paths may be longer than sun_path allows; they are reached through a descriptor of run/.
bool SocketAddress(DWORD pid, int& dirFd, sockaddr_un& addr) {
  dirFd = open(layer::RunDir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dirFd, SocketName(pid).c_str());
  return true;
}

std::string Escape(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else r += c;
  }
  return r;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool ParseNumber(const std::string& s, uint64_t& v) {
  if (s.empty() || s.size() > 20) return false;
  char* end;
  errno = 0;
  v = s[0] == '-' ? uint64_t(strtoll(s.c_str(), &end, 10)) : strtoull(s.c_str(), &end, 10);
  return errno == 0 && *end == 0;
}

layer::AutomationHandler& Handler() {
  static auto* handler = new layer::AutomationHandler;
  return *handler;
}
std::mutex& HandlerLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, layer::ProcessVerb>& ProcessVerbs() {  // guarded by HandlerLock
  static auto* verbs = new std::map<std::string, layer::ProcessVerb>;
  return *verbs;
}
// The action a handler deferred, on the thread that ran it.
std::function<void()>& Deferred() {
  thread_local std::function<void()> action;
  return action;
}

std::string Flag(bool b) { return b ? "1" : "0"; }

// Messages another process may send: parameters are never marshalled, so only messages known to take
// scalars are delivered from outside, whatever their parameters; a message whose parameter may be a pointer
// (a record, a text, the program's own messages) is refused even with zeros. The peers of this system send
// the empty message (a liveness probe), close, system commands (the updater's SC_CLOSE), device changes
// without a record, and input; the single instance brings its first window to the front with the show and
// foreground requests. Timer ticks are never taken: a window's timers are its own, and a posted tick would
// run the work they time. Tray callbacks are admitted for the icon's window, and a program adds its own
// scalar messages with layer::AdmitRemoteMessage.
struct ScalarMessage {
  UINT msg;
  bool pointerLParam;  // lParam must be 0 (it would be a pointer: a device record)
};
constexpr ScalarMessage kScalarMessages[] = {
    {WM_NULL, false},       {WM_CLOSE, false},       {WM_SYSCOMMAND, false}, {WM_DEVICECHANGE, true},
    {WM_ACTIVATE, false},   {WM_NCHITTEST, false},   {WM_KEYDOWN, false},    {WM_KEYUP, false},
    {WM_CHAR, false},       {WM_SYSKEYDOWN, false},  {WM_SYSKEYUP, false},   {WM_MOUSEMOVE, false},
    {WM_LBUTTONDOWN, false}, {WM_LBUTTONUP, false},  {WM_LBUTTONDBLCLK, false}, {WM_RBUTTONDOWN, false},
    {WM_RBUTTONUP, false},  {WM_MOUSEWHEEL, false},
};

// Also admitted: the messages named in TAVRIN_ADMIT_REMOTE_MESSAGES (decimal, separated by commas), so that
// end-to-end tests can post a program's own scalar messages (a tool job, say) as its threads would, or the
// ticks of its timers (275, WM_TIMER); only whoever starts the program sets its environment.
std::set<UINT>& AdmittedMessages() {  // guarded by HandlerLock
  static auto* admitted = [] {
    auto* set = new std::set<UINT>;
    const char* list = getenv("TAVRIN_ADMIT_REMOTE_MESSAGES");
    for (const char* p = list ? list : ""; *p;) {
      char* end = nullptr;
      unsigned long msg = strtoul(p, &end, 10);
      if (end == p) break;
      set->insert(static_cast<UINT>(msg));
      p = *end == ',' ? end + 1 : end;
    }
    return set;
  }();
  return *admitted;
}

bool IsTrayCallback(HWND hwnd, UINT msg) {
  for (auto& t : TrayIcons())
    if (t.hwnd == hwnd && t.callback == msg) return true;
  return false;
}

bool AdmittedFromOutside(HWND hwnd, UINT msg, LPARAM lParam) {
  for (const auto& m : kScalarMessages)
    if (m.msg == msg) return !(m.pointerLParam && lParam);
  {
    std::lock_guard lock(HandlerLock());
    if (AdmittedMessages().count(msg)) return true;
  }
  return IsTrayCallback(hwnd, msg);
}

// The window's PNG after a repaint on its owner thread.
bool WritePng(HWND hwnd, const std::string& file, std::string& reply) {
  bool ok = false;
  RunOnOwner(hwnd, [&]() -> LRESULT {
    InvalidateRect(hwnd, nullptr, TRUE);
    CallProc(hwnd, WM_PAINT, 0, 0);
    cairo_surface_t* s = layer::WindowSurface(hwnd);
    ok = s && cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
    if (s) cairo_surface_destroy(s);
    return 0;
  });
  if (!ok) reply = "cannot write " + file;
  return ok;
}

bool Serve(const std::vector<std::string>& f, std::string& reply) {
  const std::string& verb = f[0];
  if (verb == "windows") {
    std::lock_guard lock(S().m);
    for (auto& [hwnd, w] : S().windows) {
      if (w->child()) continue;
      reply += std::to_string(uintptr_t(hwnd)) + "\t" + std::to_string(GetCurrentProcessId()) + "\t" +
               Escape(layer::ToUtf8(w->cls.name)) + "\t" + Escape(layer::ToUtf8(w->text)) + "\t" +
               Flag(w->visible()) + "\n";
    }
    return true;
  }
  if (verb == "tray") {
    for (auto& t : TrayIcons())
      reply += std::to_string(uintptr_t(t.hwnd)) + "\t" + std::to_string(t.id) + "\t" + std::to_string(t.callback) +
               "\t" + Escape(layer::ToUtf8(t.tip)) + "\n";
    return true;
  }
  if (verb == "balloons") {
    for (auto& b : Balloons())
      reply += std::to_string(uintptr_t(b.owner)) + "\t" + std::to_string(b.id) + "\t" +
               Escape(layer::ToUtf8(b.title)) + "\t" + Escape(layer::ToUtf8(b.text)) + "\n";
    return true;
  }
  layer::ProcessVerb processVerb;
  {
    std::lock_guard lock(HandlerLock());
    auto it = ProcessVerbs().find(verb);
    if (it != ProcessVerbs().end()) processVerb = it->second;
  }
  if (processVerb) return processVerb(f, reply);
  uint64_t n[5] = {};
  if (f.size() < 2 || !ParseNumber(f[1], n[0])) {
    reply = "missing window";
    return false;
  }
  bool textArguments = verb == "ui" || verb == "png";
  for (size_t i = 2; !textArguments && i < f.size() && i <= 5; ++i) {
    if (!ParseNumber(f[i], n[i - 1])) {
      reply = "bad number: " + f[i];
      return false;
    }
  }
  HWND hwnd = reinterpret_cast<HWND>(uintptr_t(n[0]));
  if (verb == "tray-click") {
    if (f.size() != 4) return reply = "usage: tray-click hwnd uid message", false;
    if (!TrayClick(hwnd, UINT(n[1]), UINT(n[2]))) return reply = "no such tray icon", false;
    return true;
  }
  bool local;
  {
    std::lock_guard lock(S().m);
    local = Find(hwnd) != nullptr;
  }
  if (verb == "iswindow") return reply = Flag(local), true;
  if (!local) return reply = "no such window", false;
  if (verb == "visible") return reply = Flag(IsWindowVisible(hwnd)), true;
  if (verb == "foreground") return reply = Flag(SetForegroundWindow(hwnd)), true;
  if (verb == "show" && f.size() == 3) return reply = Flag(ShowWindow(hwnd, int(n[1]))), true;
  if ((verb == "post" || verb == "send") && f.size() >= 5 &&
      !AdmittedFromOutside(hwnd, UINT(n[1]), LPARAM(n[3])))
    return reply = "message " + f[2] + " is not taken from another process", false;
  if (verb == "post" && f.size() == 5) {
    if (!PostMessageW(hwnd, UINT(n[1]), WPARAM(n[2]), LPARAM(n[3]))) return reply = "post failed", false;
    return true;
  }
  if (verb == "send" && f.size() == 6) {
    LRESULT r = 0;
    bool timedOut = false;
    std::optional<Clock::time_point> deadline;
    // Capped, so that a huge time-out cannot overflow the clock (a day is as good as none here).
    if (int64_t(n[4]) >= 0) deadline = Clock::now() + std::chrono::milliseconds(std::min<uint64_t>(n[4], kMaxSendMs));
    if (!SendLocal(hwnd, UINT(n[1]), WPARAM(n[2]), LPARAM(n[3]), deadline, r, timedOut))
      return reply = timedOut ? "timeout" : "no such window", false;
    return reply = std::to_string(int64_t(r)), true;
  }
  if (verb == "png" && f.size() == 3) return WritePng(hwnd, f[2], reply);
  if (verb == "ui" && f.size() >= 3) {
    layer::AutomationHandler handler;
    {
      std::lock_guard lock(HandlerLock());
      handler = Handler();
    }
    if (!handler) return reply = "no control automation in this process", false;
    std::vector<std::string> request(f.begin() + 2, f.end());
    bool ok = false;
    reply = "window gone";
    std::function<void()> deferred;
    RunOnOwner(hwnd, [&]() -> LRESULT {
      reply.clear();
      ok = handler(hwnd, request, reply);
      deferred = std::exchange(Deferred(), nullptr);
      return 0;
    });
    if (deferred) QueueOnOwner(hwnd, [deferred] { deferred(); return LRESULT(0); });
    return ok;
  }
  reply = "unknown request: " + verb;
  return false;
}

void ServeConnection(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  std::string line;
  timeval wait{kRequestSeconds, 0};  // nor one that never reads its reply
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  // A client that never finishes its line, or sends it a byte at a time, does not keep a thread for long.
  auto deadline = Clock::now() + std::chrono::seconds(kRequestSeconds);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid()) {
    char buffer[4096];
    while (line.find('\n') == std::string::npos && line.size() < kMaxRequest) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{fd, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, int(left)) == 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      line.append(buffer, size_t(n));
    }
  }
  size_t end = line.find('\n');
  if (end != std::string::npos) {
    std::string reply;
    auto fields = SplitFields(line.substr(0, end));
    bool ok = !fields[0].empty() && Serve(fields, reply);
    if (fields[0].empty()) reply = "empty request";
    if (!ok) {
      std::string reason = reply.substr(0, reply.find('\n'));
      reply = "error\t" + reason + "\n";
    } else {
      reply = "ok\n" + reply;
    }
    WriteAll(fd, reply);
  }
  close(fd);
  ServedSlots().release();
}

// A detached thread for run(arg), or false. Not std::thread: in the sanitizer build its start checks the
// dynamic type of its state, which needs spare descriptors, and a connection's thread may start just when
// the process has none (the kernel keeps one for a pending accept).
bool StartDetached(void (*run)(int), int arg) {
  struct Start {
    void (*run)(int);
    int arg;
  };
  auto* start = new (std::nothrow) Start{run, arg};
  if (!start) return false;
  auto body = [](void* p) -> void* {
    std::unique_ptr<Start> s(static_cast<Start*>(p));
    s->run(s->arg);
    return nullptr;
  };
  pthread_t thread;
  if (pthread_create(&thread, nullptr, body, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

// Accepts a connection only when it can be served; until then it waits in the socket's queue.
void Listen(int server) {
  for (;;) {
    ServedSlots().acquire();
    int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      ServedSlots().release();
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory for a moment (very many clients): the server stays, and tries again soon.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        poll(nullptr, 0, 100);
        continue;
      }
      close(server);  // stopped
      return;
    }
    if (!StartDetached(ServeConnection, fd)) {  // no thread now: a refused connection, the server stays
      close(fd);
      ServedSlots().release();
    }
  }
}

int Connect(DWORD pid) {
  int dirFd;
  sockaddr_un addr;
  if (!SocketAddress(pid, dirFd, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    fd = -1;
  }
  close(dirFd);
  return fd;
}

}  // namespace

namespace winarea {

HWND AllocateHwnd() {
  std::string path = layer::RunDir() + "/hwnd.next";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  char text[32] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  std::string stored(text, n > 0 ? size_t(n) : 0);
  uint64_t next = kFirstHwnd;
  if (!ParseNumber(stored.substr(0, stored.find('\n')), next) || next < kFirstHwnd || next > kLastHwnd)
    next = kFirstHwnd;
  std::string after = std::to_string(next + 2) + "\n";
  // Written over the old text, then cut to its length: a file cut to nothing and written again is flushed to
  // disk when it is closed (ext4's guard for rewritten files), which costs every window a disk write.
  bool ok = pwrite(fd, after.data(), after.size(), 0) == ssize_t(after.size()) &&
            ftruncate(fd, off_t(after.size())) == 0;
  close(fd);
  if (!ok) {
    SetLastError(ERROR_WRITE_FAULT);
    return nullptr;
  }
  return reinterpret_cast<HWND>(uintptr_t(next));
}

void RegisterOwner(HWND hwnd) {
  mkdir(WindowsDir().c_str(), 0700);
  std::string path = WindowsDir() + "/" + std::to_string(uintptr_t(hwnd));
  std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, pid.data(), pid.size()) < 0) {
    // The window stays usable in this process; other processes do not see it.
  }
  close(fd);
}

void UnregisterOwner(HWND hwnd) { unlink((WindowsDir() + "/" + std::to_string(uintptr_t(hwnd))).c_str()); }

DWORD RemoteOwner(HWND hwnd) {
  uintptr_t n = uintptr_t(hwnd);
  if (n < kFirstHwnd || n > kLastHwnd) return 0;
  int fd = open((WindowsDir() + "/" + std::to_string(n)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  uint64_t pid = 0;
  std::string s(text, got > 0 ? size_t(got) : 0);
  if (!ParseNumber(s.substr(0, s.find('\n')), pid) || pid == 0 || pid == GetCurrentProcessId()) return 0;
  if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
    UnregisterOwner(hwnd);  // the process died without destroying it
    return 0;
  }
  return DWORD(pid);
}

// One server per run/ folder: a process serves the prefix it started in (tests may switch prefixes).
void StartServer() {
  std::lock_guard guard(ServerLock());
  std::string run = layer::RunDir();
  if (Servers().count(run)) return;
  static const pid_t owner = [] {
    atexit([] {
      if (getpid() == owner) EndServing();  // not in a forked child
    });
    return getpid();
  }();
  RemoveStaleSockets(run);
  int dirFd;
  sockaddr_un addr;
  if (!SocketAddress(GetCurrentProcessId(), dirFd, addr)) return;
  unlinkat(dirFd, SocketName(GetCurrentProcessId()).c_str(), 0);
  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = server >= 0 && bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(server, SOMAXCONN) == 0;
  close(dirFd);
  if (!ok) {
    if (server >= 0) close(server);
    return;
  }
  if (!StartDetached(Listen, server)) {
    close(server);
    return;
  }
  Servers()[run] = server;
}

void StopServerWhenIdle() {
  std::lock_guard guard(ServerLock());
  {
    std::lock_guard lock(S().m);
    if (!S().windows.empty()) return;
  }
  StopServers();
}

void EndServing() {
  std::lock_guard guard(ServerLock());
  StopServers();
}

bool RemoteCall(DWORD pid, const std::vector<std::string>& request, std::string& reply, int timeoutMs,
                bool* timedOut) {
  reply.clear();
  int fd = Connect(pid);
  if (fd < 0) return false;
  std::string line;
  for (size_t i = 0; i < request.size(); ++i) line += (i ? "\t" : "") + Escape(request[i]);
  line += "\n";
  if (!WriteAll(fd, line)) {
    close(fd);
    return false;
  }
  // While waiting, messages sent to this thread are served, so two processes sending to each other never block.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  int wake = CurrentQueue()->wakeFd;
  std::string data;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        if (timedOut) *timedOut = true;
        close(fd);
        return false;
      }
      wait = int(left);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, wait) < 0 && errno != EINTR) break;
    if (fds[1].revents) ServeIncoming();
    if (!fds[0].revents) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, size_t(n));
    if (data.size() > kMaxReply) {  // a peer that never stops talking
      close(fd);
      reply = "reply too large";
      return false;
    }
  }
  close(fd);
  size_t end = data.find('\n');
  if (end == std::string::npos) return false;  // the peer died mid-request
  std::string status = data.substr(0, end);
  if (status == "ok") {
    reply = data.substr(end + 1);
    if (!reply.empty() && reply.back() == '\n' && reply.find('\n') == reply.size() - 1) reply.pop_back();
    return true;
  }
  auto fields = SplitFields(status);
  reply = fields.size() > 1 ? fields[1] : status;
  return false;
}

}  // namespace winarea

void layer::SetAutomationHandler(AutomationHandler handler) {
  std::lock_guard lock(HandlerLock());
  Handler() = std::move(handler);
}

void layer::AddProcessVerb(const std::string& verb, ProcessVerb handler) {
  std::lock_guard lock(HandlerLock());
  ProcessVerbs()[verb] = std::move(handler);
}

void layer::AdmitRemoteMessage(UINT msg) {
  std::lock_guard lock(HandlerLock());
  AdmittedMessages().insert(msg);
}

void layer::DeferAfterReply(std::function<void()> action) { Deferred() = std::move(action); }

std::vector<DWORD> layer::AutomationPeers() { return SocketPids(layer::RunDir()); }

bool layer::AutomationRequest(DWORD pid, const std::vector<std::string>& request, std::string& reply,
                              int timeoutMs) {
  bool timedOut = false;
  bool ok = RemoteCall(pid, request, reply, timeoutMs, &timedOut);
  if (!ok && timedOut) reply = "no answer within the time-out";
  else if (!ok && reply.empty()) reply = "process " + std::to_string(pid) + " is gone";
  return ok;
}

std::vector<std::string> layer::AutomationFields(const std::string& line) { return SplitFields(line); }
