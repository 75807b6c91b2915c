// Process objects and starting programs (no shell ever).
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "layer/handles.h"
#include "win/types.h"

namespace proc {

// A process the layer started (a child, reaped here) or opened by its id. Signals when it ends.
class ProcessObject : public layer::Waitable {
 public:
  ProcessObject(pid_t pid, int pidfd, bool child) : pid_(pid), fd_(pidfd), child_(child) {}
  ~ProcessObject() override;
  bool TryTake(uint64_t, bool*) override { return Ended(); }
  bool Polled() override { return true; }

  pid_t pid() const { return pid_; }
  bool Ended();
  // The exit code of an ended child; nothing while it runs or for a process that is not a child.
  std::optional<DWORD> ExitCode();
  // Kills the process; false (errno set) when that fails.
  bool Kill(UINT exitCode);

 private:
  const pid_t pid_;
  const int fd_;
  const bool child_;
  std::mutex lock_;
  bool ended_ = false;
  DWORD exitCode_ = 0;
  std::optional<UINT> killedWith_;
};

// Starts program (a Linux path) with these arguments; folder is the Linux working folder or empty for
// the current one; newSession detaches it from the terminal's session. On failure sets the last error.
std::shared_ptr<ProcessObject> Spawn(const std::string& program, const std::vector<std::wstring>& args,
                                     const std::string& folder, bool newSession);

// The program a Windows name stands for: a path is mapped; a bare name is searched in the folder given,
// the program's folder, the current folder, the prefix's System32 and the Linux PATH, as named and with
// ".exe". On failure sets the last error (ERROR_FILE_NOT_FOUND).
std::optional<std::string> FindProgram(const std::wstring& name, const std::string& folder);

// A file of this name in a folder of the Linux PATH.
std::optional<std::string> InSearchPath(const std::string& name);

// True for a file that can be started: executable, or a ".exe" file, which is made executable.
bool MakeRunnable(const std::string& path);

}  // namespace proc
