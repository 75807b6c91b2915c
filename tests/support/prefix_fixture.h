// Test support: every test runs in a fresh temporary prefix (TAVRIN_PREFIX), removed after the test
// (kept when TAVRIN_KEEP_PREFIX is set). Child processes re-run the test program as a named child:
//
//   TAVRIN_CHILD(holdMutex) {            // int (const std::vector<std::string>& args)
//     ... ToParent("ready"); FromParent(5000); return 0;
//   }
//   auto child = tavrin::test::StartChild("holdMutex", {"arg"});
//   EXPECT_EQ(child.Receive(5000), "ready");
//   child.Send("go"); EXPECT_EQ(child.Wait(), 0);
//
// A child shares the parent's prefix and talks to it by lines over two pipes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// The current test's prefix (Linux path).
std::string Prefix();

using ChildMain = int (*)(const std::vector<std::string>& args);
bool RegisterChild(const char* name, ChildMain main);

class Child {
 public:
  Child(pid_t pid, int toChild, int fromChild) : pid_(pid), toChild_(toChild), fromChild_(fromChild) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();  // kills a child still running
  pid_t pid() const { return pid_; }
  bool Send(const std::string& line);
  // The next line from the child, or nothing after timeoutMs or when the child has gone.
  std::optional<std::string> Receive(int timeoutMs);
  // The exit code (128 + signal when killed), -1 after timeoutMs.
  int Wait(int timeoutMs = 30000);
  void Kill();

 private:
  pid_t pid_;
  int toChild_;
  int fromChild_;
  std::string pending_;
  bool reaped_ = false;
  int status_ = -1;
};

// Starts the test program as the child registered under name (pid 0 if it cannot start).
Child StartChild(const std::string& name, const std::vector<std::string>& args = {});

// In a child: a line to the parent, a line from the parent (nothing after timeoutMs).
void ToParent(const std::string& line);
std::optional<std::string> FromParent(int timeoutMs);

}  // namespace tavrin::test

#define TAVRIN_CHILD(name)                                                                     \
  static int name##_child(const std::vector<std::string>& args);                               \
  [[maybe_unused]] static bool name##_registered = ::tavrin::test::RegisterChild(#name, name##_child); \
  static int name##_child([[maybe_unused]] const std::vector<std::string>& args)
