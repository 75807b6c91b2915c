/*
 * Runs a built program with standard input, output and error redirected to files in the current
 * test's prefix, waits for it, and returns its exit code and the captured output. Each tool's
 * files are named after it, so a second run of the same tool in a test overwrites the first run's
 * files.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "prefix_fixture.h"

extern char** environ;

namespace tavrin::test {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

ToolResult RunTool(const std::string& name, const std::vector<std::string>& args, const std::string& input) {
  // <build>/bin beside this program's <build>/tests/.
  const char* bin = getenv("TAVRIN_BIN_DIR");
  // The symlink is resolved fresh on each call, and TAVRIN_BIN_DIR wins when set and not empty.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  std::string program = std::string(bin && *bin ? bin : self.c_str()) + "/" + name;
  std::string dir = Prefix();
  std::string in = dir + "/" + name + ".in", out = dir + "/" + name + ".out", err = dir + "/" + name + ".err";
  WriteFileBytes(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{program.data()};
  // posix_spawn takes non-const char*, so the arguments are copied into writable strings.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ToolResult r;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Any signal death is 128, unlike Child::Wait's 128 plus the signal number; when the spawn
    // fails, code stays -1 and out and err are whatever the files hold.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = ReadFileBytes(out);
  r.err = ReadFileBytes(err);
  return r;
}

}  // namespace tavrin::test
