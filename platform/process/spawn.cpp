/*
 * Starts programs with posix_spawn and wraps each started or opened process in a ProcessObject
 * that watches it through a pidfd; these objects back the Windows process calls. CreateProcessW
 * and ShellExecuteExW follow one order: FindProgram resolves the Windows name, StartFile pins the
 * found file, MakeRunnable checks or grants execute permission, and Spawn starts StartFile::Name()
 * with its descriptor. Spawned children are kept in a map of weak pointers, so OpenProcess on a
 * child's id shares the object that reaps it and knows its exit code. Handles to other processes
 * only learn that the process has ended.
 */
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <thread>

#include "cmdline.h"
#include "layer/modules.h"
#include "layer/paths.h"
#include "layer/sealed.h"
#include "layer/syserr.h"
#include "layer/text.h"
#include "procfs.h"
#include "win/kernel.h"
#include "win/process.h"

namespace proc {
namespace {

std::mutex g_childrenLock;
// Weak pointers, so the map never keeps a ProcessObject alive; expired entries are purged on each
// Remember, and a reused pid replaces the older entry.
std::map<pid_t, std::weak_ptr<ProcessObject>> g_children;

void Remember(const std::shared_ptr<ProcessObject>& child) {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  for (auto it = g_children.begin(); it != g_children.end();) it = it->second.expired() ? g_children.erase(it) : ++it;
  g_children[child->pid()] = child;
}

std::shared_ptr<ProcessObject> KnownChild(pid_t pid) {
  std::lock_guard<std::mutex> hold(g_childrenLock);
  auto it = g_children.find(pid);
  // lock() gives null once every handle to the child is gone.
  return it == g_children.end() ? nullptr : it->second.lock();
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/proc/self/fd/<fd>"
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// What the descriptor's /proc link names.
std::string Link(int fd) {
  char buffer[PATH_MAX];
  // The link text is not NUL-terminated, so its length comes from n; a failed read gives an empty
  // string.
  ssize_t n = readlink(DescriptorPath(fd).c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool IsElfImage(int fd) {
  char magic[4];
  // pread at offset 0 leaves the descriptor's file position untouched; a file shorter than four
  // bytes is not ELF.
  return pread(fd, magic, sizeof magic, 0) == ssize_t(sizeof magic) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

// A slash, a backslash or a drive colon means the name carries a path and is not searched for.
bool HasFolder(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring_view::npos; }

// The file of this name in a Linux folder, matched like every Windows path (case-insensitively).
std::optional<std::string> InFolder(const std::string& folder, const std::wstring& name) {
  // The Linux folder goes through its Windows form so that ToLinuxPath matches the name as it
  // would any Windows path; a folder with no Windows form gives nothing.
  std::wstring windowsFolder = layer::ToWindowsPath(folder);
  if (windowsFolder.empty()) return std::nullopt;
  if (windowsFolder.back() != L'\\') windowsFolder += L'\\';
  std::optional<std::string> path = layer::ToLinuxPath(windowsFolder + name);
  if (path && IsRegularFile(*path)) return path;
  return std::nullopt;
}

}  // namespace

ProcessObject::~ProcessObject() {
  if (child_ && !ended_) {
    // Nobody waits for it any more; reap it when it ends so that it leaves no zombie.
    int fd = fd_;
    std::thread([fd] {
      siginfo_t info;
      while (waitid(idtype_t(P_PIDFD), id_t(fd), &info, WEXITED) != 0 && errno == EINTR) {
      }
      close(fd);
    }).detach();
    return;
  }
  // Processes that are not children, and children already seen ending, close the pidfd at once.
  close(fd_);
}

bool ProcessObject::Ended() {
  std::lock_guard<std::mutex> hold(lock_);
  if (ended_) return true;
  if (child_) {
    siginfo_t info = {};
    // With WNOHANG the call returns at once, and si_pid stays 0 while the child runs, which is why
    // info is zeroed first.
    if (waitid(idtype_t(P_PIDFD), id_t(fd_), &info, WEXITED | WNOHANG) != 0) {
      ended_ = errno != EINTR;  // reaped elsewhere: ended, its code unknown (0)
    } else if (info.si_pid != 0) {
      ended_ = true;
      if (info.si_code == CLD_EXITED) {
        exitCode_ = DWORD(info.si_status);
      } else {
        // A SIGKILL sent by Kill reports the code that Kill was given; any other signal gives 128
        // plus its number, so SIGTERM (15) gives 143.
        exitCode_ = killedWith_ && info.si_status == SIGKILL ? *killedWith_ : DWORD(128 + info.si_status);
      }
    }
  } else {
    // The pidfd of a process that is not a child becomes readable when the process ends; a zero
    // timeout makes this a check rather than a wait.
    pollfd p = {fd_, POLLIN, 0};
    ended_ = poll(&p, 1, 0) > 0;
  }
  return ended_;
}

std::optional<DWORD> ProcessObject::ExitCode() {
  // Ended() takes lock_ itself, so the lock is taken only after it returns.
  if (!Ended() || !child_) return std::nullopt;
  std::lock_guard<std::mutex> hold(lock_);
  return exitCode_;
}

bool ProcessObject::Kill(UINT exitCode) {
  if (Ended()) {
    errno = ESRCH;
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Stored before the signal, so that Ended() reports this code in place of 128 + 9.
    killedWith_ = exitCode;
  }
  // Signalling through the pidfd cannot reach another process that has since reused the pid.
  return syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0;
}

StartFile::StartFile(std::string path) : found(std::move(path)), held(layer::HeldFile(found)) {
  // Nothing more is needed when the file is not held, is not an ELF program, or its descriptor
  // still names the path found.
  if (!held || !IsElfImage(held->fd()) || layer::LinkedFile(Link(held->fd())) == found) return;
  // Held under another name (renamed since it was opened): a copy of the held copy, named after found.
  int copy = -1;
  if (found.size() > layer::kSealedNameMax) errno = ENAMETOOLONG;
  else copy = layer::SealedCopy(held->fd(), found);
  // On failure, held is dropped and error is set, so callers stop; on success, held is the copy,
  // whose descriptor Name() then gives.
  if (copy < 0) {
    error = layer::ErrorFromErrno(errno);
    held = nullptr;
    return;
  }
  held = std::make_shared<layer::FileObject>(copy, found);
}

std::string StartFile::Name() const { return held ? DescriptorPath(held->fd()) : found; }

std::shared_ptr<ProcessObject> Spawn(const std::string& program, const std::vector<std::wstring>& args,
                                     const std::string& folder, bool newSession, int passed) {
  // argv points into the utf8 strings, so utf8 must outlive posix_spawn; the list ends with the
  // null the call needs.
  std::vector<std::string> utf8;
  for (const std::wstring& a : args) utf8.push_back(layer::ToUtf8(a));
  std::vector<char*> argv;
  for (std::string& a : utf8) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The standard three stay, and a passed descriptor under its own number.
  for (int fd = 3; fd < passed; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, std::max(3, passed + 1));
  // Duplicated onto itself, it loses its close-on-exec flag.
  if (passed >= 0 && !(program == DescriptorPath(passed) && IsElfImage(passed)))
    posix_spawn_file_actions_adddup2(&actions, passed, passed);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  // The child starts with an empty signal mask and these signals at their default action, whatever
  // this process blocked or ignored.
  for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&reset, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        (newSession ? POSIX_SPAWN_SETSID : 0)));
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // ENOEXEC, a file the kernel cannot run, maps to a bad-format error.
    SetLastError(rc == ENOEXEC ? DWORD(ERROR_BAD_EXE_FORMAT) : layer::ErrorFromErrno(rc));
    return nullptr;
  }
  // The child has not been waited for yet, so its pid cannot be reused before the pidfd is opened.
  int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    DWORD error = layer::ErrorFromErrno(errno);
    // Without a pidfd the child cannot be tracked, so it is killed and reaped to leave no zombie.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    SetLastError(error);
    return nullptr;
  }
  auto child = std::make_shared<ProcessObject>(pid, fd, true);
  Remember(child);
  return child;
}

std::optional<std::string> FindProgram(const std::wstring& name, const std::string& folder) {
  std::vector<std::wstring> names = {name};
  size_t slash = name.find_last_of(L"\\/");
  // A name with no dot after its last slash is also tried with ".exe": "tool" gives "tool" and
  // then "tool.exe".
  if (name.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) names.push_back(name + L".exe");
  if (HasFolder(name)) {
    for (const std::wstring& n : names)
      if (auto path = layer::ToLinuxPath(n); path && IsRegularFile(*path)) return path;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  std::vector<std::string> folders;
  if (!folder.empty()) folders.push_back(folder);
  // This is the folder of this process's main module, kept with its trailing slash.
  if (auto exe = layer::ModulePath(nullptr)) folders.push_back(exe->substr(0, exe->find_last_of('/') + 1));
  folders.push_back(".");
  if (auto system = layer::ToLinuxPath(std::wstring_view(L"C:\\Windows\\System32"))) folders.push_back(*system);
  // Each folder is tried with every name form before the Linux PATH is searched.
  for (const std::string& f : folders)
    for (const std::wstring& n : names)
      if (auto path = InFolder(f, n)) return path;
  for (const std::wstring& n : names)
    if (auto path = InSearchPath(layer::ToUtf8(n))) return path;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return std::nullopt;
}

std::optional<std::string> InSearchPath(const std::string& name) {
  const char* variable = std::getenv("PATH");
  std::string dirs = variable ? variable : "";
  // The <= lets an empty PATH, or one ending in ':', yield a last empty entry, which is skipped
  // like every relative one.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (!dir.empty() && dir[0] == '/' && IsRegularFile(dir + "/" + name)) return dir + "/" + name;
  }
  return std::nullopt;
}

bool MakeRunnable(const StartFile& file) {
  std::string path = file.Name();
  if (!IsRegularFile(path)) return false;
  // Name() is what is judged, so a held copy is checked and changed through its descriptor path.
  if (access(path.c_str(), X_OK) == 0) return true;
  std::string lower;
  // The extension comes from the path found, since a descriptor path has none.
  for (char c : file.found) lower += char(std::tolower(static_cast<unsigned char>(c)));
  struct stat st;
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".exe") != 0 || stat(path.c_str(), &st) != 0)
    return false;
  // A ".exe" is a program on the platform, whatever its mode says (an extracted updater, a download).
  chmod(path.c_str(), st.st_mode | ((st.st_mode & 0444) >> 2));
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace proc

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
  // A process information block and at least one of the two names are required.
  if (!processInformation || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (environment || (creationFlags & CREATE_SUSPENDED)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<std::wstring> args;
  if (commandLine) args = proc::SplitCommandLine(commandLine, true);
  // With a null application name, the first command-line argument names the program.
  std::wstring program = applicationName ? applicationName : args.empty() ? L"" : args[0];
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // With no command line, the application name also serves as argv[0].
  if (args.empty()) args.push_back(program);
  std::string folder;
  if (currentDirectory) {
    struct stat st;
    std::optional<std::string> mapped = layer::ToLinuxPath(std::wstring_view(currentDirectory));
    if (!mapped || stat(mapped->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    folder = *mapped;
  }
  std::optional<std::string> path = proc::FindProgram(program, folder);
  // FindProgram has already set the last error.
  if (!path) return FALSE;
  proc::StartFile file(*path);
  if (file.error) {
    SetLastError(file.error);
    return FALSE;
  }
  // Unlike ShellExecuteExW, a file that cannot be made runnable is refused, with no desktop
  // fallback.
  if (!proc::MakeRunnable(file)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The child stays in this process's session.
  std::shared_ptr<proc::ProcessObject> child = proc::Spawn(file.Name(), args, folder, false, file.Descriptor());
  if (!child) return FALSE;
  processInformation->hProcess = layer::AddHandle(child);
  processInformation->hThread = layer::AddHandle(child);  // the main thread ends with the process
  processInformation->dwProcessId = DWORD(child->pid());
  // No separate thread ids exist here, so the pid serves as the thread id too.
  processInformation->dwThreadId = DWORD(child->pid());
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  if (processId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A child this layer started returns its own object, so its exit code stays available.
  if (auto child = proc::KnownChild(pid_t(processId))) return layer::AddHandle(child);
  int fd = int(syscall(SYS_pidfd_open, pid_t(processId), 0));
  if (fd < 0) {
    // ESRCH and EINVAL are both reported as an invalid parameter.
    SetLastError(errno == ESRCH || errno == EINVAL ? DWORD(ERROR_INVALID_PARAMETER) : layer::ErrorFromErrno(errno));
    return nullptr;
  }
  return layer::AddHandle(std::make_shared<proc::ProcessObject>(pid_t(processId), fd, false));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto object = layer::FindHandleAs<proc::ProcessObject>(process);
  if (!object) return FALSE;
  // Any failure to signal, including a process that has already ended, reads as access denied.
  if (!object->Kill(exitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto object = layer::FindHandleAs<proc::ProcessObject>(process);
  if (!object) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!object->Ended()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::optional<DWORD> code = object->ExitCode();
  if (!code) {  // Linux keeps the exit code of a process for its parent only
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *exitCode = *code;
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  auto object = layer::FindHandleAs<proc::ProcessObject>(process);
  return object ? DWORD(object->pid()) : 0;
}

// Reports TRUE for any handle, without looking at it.
BOOL IsWow64Process(HANDLE, PBOOL wow64Process) {
  if (!wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64Process = TRUE;
  return TRUE;
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  auto object = layer::FindHandleAs<proc::ProcessObject>(process);
  if (!object) return 0;
  // Only the main image, given as a null module, can be named.
  if (module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::optional<std::string> exe = proc::ExePath(object->pid());
  if (!exe) return 0;
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wstring path = layer::ToWindowsPath(*exe);
  // The name is cut to size - 1 characters and always terminated: a 20-character path with size 10
  // copies 9 characters and returns 9.
  size_t n = std::min<size_t>(path.size(), size - 1);
  path.copy(fileName, n);
  fileName[n] = L'\0';
  return DWORD(n);
}
