/*
 * Gives each gtest test its own temporary directory, published through TAVRIN_PREFIX, and lets a
 * test re-run this same executable as a named child that exchanges newline-terminated lines with
 * it over two pipes. A listener installed during static initialization either turns the process
 * into a registered child function (when TAVRIN_TEST_CHILD is set) or makes a program-wide prefix
 * and then swaps a fresh prefix in around each test. StartChild spawns /proc/self/exe with the
 * child's name and joined arguments in its environment and the pipes at descriptors 3 and 4. Child
 * owns the parent's pipe ends and the pid, and kills and reaps a child still running when
 * destroyed.
 */
#include "prefix_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace tavrin::test {
namespace {

// The child sees its pipe ends at these fixed numbers, so ToParent and FromParent need no
// descriptor passed to them.
constexpr int kToParentFd = 3;
constexpr int kFromParentFd = 4;
// Arguments travel joined by this control byte in a single environment variable, so an argument
// containing it comes back split.
constexpr char kArgSeparator = '\x1f';

std::map<std::string, ChildMain>& Children() {
  // Allocated and never freed, so TAVRIN_CHILD registrations in other files' static initializers
  // can use it whatever the initialization order.
  static auto* children = new std::map<std::string, ChildMain>;
  return *children;
}

std::string MakeTemporaryPrefix() {
  const char* tmp = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the XXXXXX in place.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-prefix-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    fprintf(stderr, "cannot make a temporary prefix: %s\n", strerror(errno));
    abort();
  }
  return pattern;
}

void RemoveTree(const std::string& path) {
  // Any value, even an empty one, keeps the tree for inspection.
  if (getenv("TAVRIN_KEEP_PREFIX")) return;
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  // Empty text yields no arguments, so a single empty argument cannot be told apart from none.
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(kArgSeparator, start);
    // On the last piece end is npos, and substr takes the rest; for example "a\x1f\x1fb" gives
    // "a", "" and "b".
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Reads one line from fd into pending/line within timeoutMs.
std::optional<std::string> ReadLine(int fd, std::string& pending, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto newline = pending.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending.substr(0, newline);
      // Bytes after the newline stay in pending for the next call, so pending must persist per
      // descriptor.
      pending.erase(0, newline + 1);
      return line;
    }
    // The deadline is fixed before the loop, so EINTR retries and partial reads never extend the
    // total wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the writer closed its end; a trailing partial line without a newline is
    // never returned.
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteLine(int fd, const std::string& line) {
  std::string data = line + "\n";
  // A single write, and a short write counts as failure.
  return write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

// The child's read buffer for FromParent, which only ever reads descriptor 4.
std::string childPending;

class PrefixListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    if (const char* name = getenv("TAVRIN_TEST_CHILD")) {
      auto it = Children().find(name);
      int code = 127;
      if (it != Children().end()) {
        const char* args = getenv("TAVRIN_TEST_CHILD_ARGS");
        code = it->second(Split(args ? args : ""));
      } else {
        fprintf(stderr, "no child named %s\n", name);
      }
      // _exit does not flush stdio, so buffered output is flushed here.
      fflush(nullptr);
      _exit(code);
    }
    programPrefix_ = MakeTemporaryPrefix();
    setenv("TAVRIN_PREFIX", programPrefix_.c_str(), 1);
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    testPrefix_ = MakeTemporaryPrefix();
    setenv("TAVRIN_PREFIX", testPrefix_.c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    RemoveTree(testPrefix_);
    // Code outside a test sees the program prefix again.
    setenv("TAVRIN_PREFIX", programPrefix_.c_str(), 1);
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { RemoveTree(programPrefix_); }

 private:
  std::string programPrefix_;
  std::string testPrefix_;
};

[[maybe_unused]] const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrefixListener);
  return true;
}();

}  // namespace

std::string Prefix() {
  const char* prefix = getenv("TAVRIN_PREFIX");
  return prefix ? prefix : "";
}

bool RegisterChild(const char* name, ChildMain main) {
  // Registering a name twice replaces the earlier function; the bool return lets a static variable
  // hold the call.
  Children()[name] = main;
  return true;
}

// A pipe whose ends are above the child's fixed descriptors, so that dup2 always makes a new descriptor.
bool HighPipe(int ends[2]) {
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    // If an end were 3 or 4, dup2 onto itself would leave its close-on-exec flag set, and it would
    // close in the child.
    ends[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
    close(raw[i]);
  }
  return ends[0] >= 0 && ends[1] >= 0;
}

Child StartChild(const std::string& name, const std::vector<std::string>& args) {
  int up[2], down[2];
  if (!HighPipe(up)) return Child(0, -1, -1);
  if (!HighPipe(down)) {
    close(up[0]);
    close(up[1]);
    return Child(0, -1, -1);
  }
  std::string joined;
  // For example {"a", "b"} joins to "a\x1fb".
  for (size_t i = 0; i < args.size(); ++i) joined += (i ? std::string(1, kArgSeparator) : "") + args[i];
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // Drops inherited child variables so a child started from a child gets only the new values; 17
    // is the length of the shared prefix.
    if (strncmp(*e, "TAVRIN_TEST_CHILD", 17) != 0) env.emplace_back(*e);
  }
  env.push_back("TAVRIN_TEST_CHILD=" + name);
  env.push_back("TAVRIN_TEST_CHILD_ARGS=" + joined);
  std::vector<char*> envp;
  // These pointers point into env's strings, which must outlive posix_spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, up[1], kToParentFd);
  posix_spawn_file_actions_adddup2(&actions, down[0], kFromParentFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that Receive sees end-of-file once the child exits.
  close(up[1]);
  close(down[0]);
  if (error != 0) {
    close(up[0]);
    close(down[1]);
    return Child(0, -1, -1);
  }
  return Child(pid, down[1], up[0]);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      toChild_(other.toChild_),
      fromChild_(other.fromChild_),
      pending_(std::move(other.pending_)),
      reaped_(other.reaped_),
      status_(other.status_) {
  // The moved-from Child has no pid or descriptors left, so its destructor does nothing.
  other.pid_ = 0;
  other.toChild_ = other.fromChild_ = -1;
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) Kill();
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
}

bool Child::Send(const std::string& line) { return toChild_ >= 0 && WriteLine(toChild_, line); }

std::optional<std::string> Child::Receive(int timeoutMs) {
  if (fromChild_ < 0) return std::nullopt;
  return ReadLine(fromChild_, pending_, timeoutMs);
}

int Child::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reaped_) {
    int status = 0;
    // With WNOHANG, r is 0 while the child runs; the loop polls every 5 ms until the deadline.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // For example a child killed by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (r < 0 && errno != EINTR) return -1;
    // On timeout the child stays unreaped, so a later Wait can still collect it.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void Child::Kill() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  // Reaps the killed child with Wait's default timeout.
  Wait();
}

void ToParent(const std::string& line) { WriteLine(kToParentFd, line); }

std::optional<std::string> FromParent(int timeoutMs) { return ReadLine(kFromParentFd, childPending, timeoutMs); }

}  // namespace tavrin::test
