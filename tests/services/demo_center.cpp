/*
 * Starts the demo-center program as a child process on port 0, with its log and switches file in
 * the test's folder. The constructor blocks until the child prints its listening line, from which
 * it reads the port, and the destructor stops and reaps the child. Log reads back the centre's
 * tab-separated log, and SetSwitches replaces the file the centre reads on each request. TempDir
 * makes a unique folder and removes it with its contents, and the two whole-file helpers read and
 * write raw bytes.
 */
#include "demo_center.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// std::getline drops a final empty field, so a trailing tab adds it back. For example, "a\t\tb\t"
// gives a, "", b and "", while an empty line gives no fields.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

}  // namespace

std::string DemoCenter::Fixtures() {
  // Without the variable, the path is relative to the current folder.
  const char* source = getenv("TAVRIN_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/fixtures/center";
}

DemoCenter::DemoCenter(const std::string& dir, const std::vector<std::string>& args) : dir_(dir) {
  // Test programs are in <build>/tests, programs in <build>/bin.
  const char* bin = getenv("TAVRIN_BIN_DIR");
  // /proc/self/exe is the test program in <build>/tests. Two parent_path steps reach <build>, and
  // bin is appended to that.
  std::string program = (bin ? std::filesystem::path(bin)
                             : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin") /
                        "demo-center";
  // Port 0 has the centre pick a free port and announce it on stdout.
  std::vector<std::string> argv = {program, "--port", "0", "--log", dir + "/center.log",
                                   "--switches", dir + "/switches"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // cargv points into argv's strings, so argv must stay unchanged until posix_spawn has returned.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child gets the pipe's write end as its stdout and does not keep the read end.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so a read returns 0 once the child closes its stdout instead
  // of waiting forever.
  close(out[1]);
  // On failure, pid_ is -1 and port_ stays -1, so Running is false and the destructor does
  // nothing.
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  // The first line is "listening 127.0.0.1:PORT"; wait for it at most 20 s.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // Reads until a newline arrives, poll times out, or read reports end of file or an error.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buffer[256];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  size_t colon = line.rfind(':', line.find('\n'));
  if (line.rfind("listening 127.0.0.1:", 0) == 0 && colon != std::string::npos)
    port_ = atoi(line.c_str() + colon + 1);
}

DemoCenter::~DemoCenter() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Delayed replies may hold it a few seconds; after 20 s it is killed.
  int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  pollfd p{exited, POLLIN, 0};
  if (exited < 0 || poll(&p, 1, 20000) <= 0) kill(pid_, SIGKILL);
  if (exited >= 0) close(exited);
  // Reaps the child whether it left after SIGTERM or SIGKILL.
  waitpid(pid_, nullptr, 0);
}

std::string DemoCenter::Base(const char* host) const {
  // Without a port the result ends in ":-1".
  return std::string("https://") + host + ":" + std::to_string(port_);
}

std::string DemoCenter::Url(const char* action) const {
  // Always uses Base's default host, 127.0.0.1.
  return Base() + "/interfacecenter/interfacecenter!" + action + ".action";
}

void DemoCenter::SetSwitches(const std::string& text) const {
  // Writing a temporary file and renaming it means each request reads either the old switches or
  // the new ones whole, never a half-written file.
  WriteWholeFile(dir_ + "/switches.tmp", text);
  std::filesystem::rename(dir_ + "/switches.tmp", dir_ + "/switches");
}

std::vector<CenterLogLine> DemoCenter::Log() const {
  std::vector<CenterLogLine> lines;
  std::ifstream in(dir_ + "/center.log");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    // Skips lines without exactly 7 fields or with a time stamp shorter than 23 characters.
    if (f.size() != 7 || f[0].size() < 23) continue;
    CenterLogLine l;
    // Hours are taken from characters 11–12, minutes from 14–15, and seconds with any fraction
    // from 17 onward. For example, "…12:30:05.250" gives 43200 + 1800 + 5.25 = 45005.25.
    l.seconds = std::stoi(f[0].substr(11, 2)) * 3600.0 + std::stoi(f[0].substr(14, 2)) * 60.0 + std::stod(f[0].substr(17));
    l.method = f[1];
    l.name = f[2];
    l.query = f[3];
    l.body = f[4];
    l.contentType = f[5];
    l.range = f[6];
    lines.push_back(l);
  }
  return lines;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-net-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. On failure, path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  // The temporary stream is flushed and closed at the end of the statement; a failed open writes
  // nothing and reports nothing.
  std::ofstream(path, std::ios::binary) << content;
}
