// ShellExecuteW / ShellExecuteExW: programs start detached; URLs, documents and the browser go to the
// desktop (layer/launches.h).
#include <sys/stat.h>

#include <cstdlib>
#include <cwctype>

#include "cmdline.h"
#include "launches.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "spawn.h"
#include "win/kernel.h"
#include "win/process.h"

namespace {

// When this environment variable is set, its value is run in place of xdg-open from PATH; if it is
// set but empty, nothing is opened.
constexpr const char* kOpenerVariable = "TAVRIN_URL_OPENER";

// The text must be at least as long as the prefix; each character is compared in lowercase.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(wint_t(text[i])) != std::towlower(wint_t(prefix[i]))) return false;
  return true;
}

bool IsWebUrl(std::wstring_view file) {
  return StartsWithNoCase(file, L"http://") || StartsWithNoCase(file, L"https://");
}

// Only the final component, after either kind of slash, is checked, and it must be exactly the
// 12-character name: "C:\x\IEXPLORE.EXE" passes, "iexplore.exe.lnk" does not.
bool IsBrowser(std::wstring_view file) {
  size_t slash = file.find_last_of(L"\\/");
  std::wstring_view name = slash == std::wstring_view::npos ? file : file.substr(slash + 1);
  return name.size() == 12 && StartsWithNoCase(name, L"iexplore.exe");
}

// A null text gives an empty string, and without substitution the text is returned as is. The size
// from the first call counts the terminating NUL, so the result is cut one short: a size of 6
// keeps 5 characters. If the first call fails, the text comes back unexpanded.
std::wstring Expand(LPCWSTR text, bool substitute) {
  if (!text) return {};
  if (!substitute) return text;
  DWORD size = ExpandEnvironmentStringsW(text, nullptr, 0);
  if (size == 0) return text;
  std::wstring out(size, L'\0');
  size = ExpandEnvironmentStringsW(text, out.data(), size);
  out.resize(size > 0 ? size - 1 : 0);
  return out;
}

// Records the launch, then gives its target to the opener (when there is one to run), passing it the
// descriptor that the target names (when it names one).
bool OpenOnDesktop(const layer::Launch& launch, std::shared_ptr<proc::ProcessObject>& opener, int passed = -1) {
  proc::RecordLaunch(launch);  // the record serves tests and tools; the user's launch goes on without it
  // An empty target, such as the browser started with no http(s) argument, succeeds with nothing
  // to open.
  if (launch.target.empty()) return true;
  const char* chosen = std::getenv(kOpenerVariable);
  std::optional<std::string> program = chosen ? std::optional<std::string>(chosen) : proc::InSearchPath("xdg-open");
  // When no opener is found, the launch still counts as done; only a failed spawn fails.
  if (!program || program->empty()) return true;
  // The opener's argv is just its own path and the target; it gets a new session, and passed keeps
  // its number in it.
  opener = proc::Spawn(*program, {layer::FromUtf8(*program), launch.target}, "", true, passed);
  return opener != nullptr;
}

// Maps a system error to the SE_ERR code stored in hInstApp; anything not listed reads as no
// association.
INT_PTR ShellError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    default: return SE_ERR_NOASSOC;
  }
}

BOOL Fail(SHELLEXECUTEINFOW* info, DWORD error) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(ShellError(error));
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  // cbSize must cover the whole structure, since fields up to hProcess are written.
  if (!info || info->cbSize < sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared first, so every failure leaves no handle behind.
  info->hProcess = nullptr;
  std::wstring verb = info->lpVerb ? info->lpVerb : L"";
  // Only an empty verb, "open" or "runas" is handled, in any case; the exact lengths stop longer
  // verbs such as "opener" from passing the prefix test.
  bool open = verb.empty() || (verb.size() == 4 && StartsWithNoCase(verb, L"open")) ||
              (verb.size() == 5 && StartsWithNoCase(verb, L"runas"));
  if (!open) return Fail(info, ERROR_NO_ASSOCIATION);
  bool substitute = info->fMask & SEE_MASK_DOENVSUBST;
  std::wstring file = Expand(info->lpFile, substitute);
  std::wstring directory = Expand(info->lpDirectory, substitute);
  std::wstring parameters = info->lpParameters ? info->lpParameters : L"";
  if (file.empty()) return Fail(info, ERROR_FILE_NOT_FOUND);
  std::string folder;
  // The directory must map to an existing Linux folder; it is used only to find and start
  // programs, never for desktop launches.
  if (!directory.empty()) {
    std::optional<std::string> mapped = layer::ToLinuxPath(directory);
    struct stat st;
    if (!mapped || stat(mapped->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(info, ERROR_DIRECTORY);
    folder = *mapped;
  }

  std::shared_ptr<proc::ProcessObject> process;
  bool ok;
  // A URL goes to the desktop as both the file and the target.
  if (IsWebUrl(file)) {
    ok = OpenOnDesktop({file, file}, process);
  } else if (IsBrowser(file)) {
    // The browser opens its first http(s) argument; switches and other schemes are not handed on.
    std::wstring url;
    // Only the first http(s) argument is kept; with none, the launch is recorded with an empty
    // target.
    for (const std::wstring& a : proc::SplitCommandLine(parameters, false))
      if (url.empty() && IsWebUrl(a)) url = a;
    ok = OpenOnDesktop({file, url}, process);
  } else {
    // Any other file is searched like a program; it starts directly if runnable, otherwise it goes
    // to the opener as a document.
    std::optional<std::string> path = proc::FindProgram(file, folder);
    if (!path) return Fail(info, ERROR_FILE_NOT_FOUND);
    proc::StartFile start(*path);
    if (start.error) return Fail(info, start.error);
    if (proc::MakeRunnable(start)) {
      std::vector<std::wstring> args = {file};
      for (std::wstring& a : proc::SplitCommandLine(parameters, false)) args.push_back(std::move(a));
      // start.Name() may be the /proc/self/fd path of a held copy, whose descriptor is passed on,
      // while argv[0] stays the name as given.
      process = proc::Spawn(start.Name(), args, folder, true, start.Descriptor());
      ok = process != nullptr;
    } else {
      // The document is handed on by its name, and the held descriptor stays open in the opener so
      // that a /proc/self/fd name still resolves there.
      ok = OpenOnDesktop({file, layer::FromUtf8(start.Name())}, process, start.Descriptor());
    }
  }
  // Each path above leaves its own last error on failure, and that error becomes the SE_ERR code.
  if (!ok) return Fail(info, GetLastError());
  info->hInstApp = reinterpret_cast<HINSTANCE>(INT_PTR(42));
  // A handle is returned only when it is asked for and a process was started; a desktop launch
  // with no opener leaves hProcess null.
  if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) && process) info->hProcess = layer::AddHandle(process);
  return TRUE;
}

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand) {
  // Building the structure with no mask means no environment substitution and no process handle;
  // hInstApp carries the result code either way.
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  info.lpVerb = operation;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = showCommand;
  ShellExecuteExW(&info);
  return info.hInstApp;
}
