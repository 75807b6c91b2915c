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

// A program or document to start, at the path where it was found. When this process holds that file open
// without write sharing, the platform keeps it from being changed until the start, so the held file is
// what starts: the sealed copy that the handle reads (layer/sealed.h) is started, or handed on, through its
// descriptor. A program starts from a copy named after the path found, which the program itself and every
// process list then give as its image.
struct StartFile {
  explicit StartFile(std::string path);
  std::string found;
  std::shared_ptr<layer::FileObject> held;  // null when the file is not held so
  DWORD error = 0;  // why a held program has no copy named so (then held is null)
  // What the kernel or the opener is given: the path found, or "/proc/self/fd/<n>", which names the
  // held file in a process that has descriptor n.
  std::string Name() const;
  int Descriptor() const { return held ? held->fd() : -1; }
};

// Starts program (a Linux path) with these arguments; folder is the Linux working folder or empty for
// the current one; newSession detaches it from the terminal's session. A passed descriptor (>= 0) keeps
// its number in the program, and stays open there, for an interpreter that reads the file through it
// (a #! script started from it, a document handed to the opener), unless program is that descriptor's
// ELF image, which needs it for the start only. On failure sets the last error.
std::shared_ptr<ProcessObject> Spawn(const std::string& program, const std::vector<std::wstring>& args,
                                     const std::string& folder, bool newSession, int passed = -1);

// The program a Windows name stands for: a path is mapped; a bare name is searched in the folder given,
// the program's folder, the current folder, the prefix's System32 and the Linux PATH, as named and with
// ".exe". On failure sets the last error (ERROR_FILE_NOT_FOUND).
std::optional<std::string> FindProgram(const std::wstring& name, const std::string& folder);

// A file of this name in a folder of the Linux PATH.
std::optional<std::string> InSearchPath(const std::string& name);

// True for a file that can be started: executable, or a ".exe" file, which is made executable (a held
// file is judged and changed through its descriptor).
bool MakeRunnable(const StartFile& file);

}  // namespace proc
