#include "UpdateInstall.h"

#include <cwchar>
#include <string>
#include <vector>

#include "CSingleInst.h"
#include "FileTrust.h"
#include "ProgramPublisher.h"
#include "layer/filemode.h"

namespace {

constexpr UINT kAnswerMs = 5000;    // the main window's answer to the quit order
constexpr DWORD kEndMs = 5000;      // its process's end after the answer
constexpr int kProgramMode = 0755;  // a program file that was not there before
constexpr wchar_t kStagePrefix[] = L".TavrinUpdate-";  // then "<pid>-<attempt>"
constexpr int kStageAttempts = 16;

std::wstring FolderPart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The process of the main window published in the main program's mapping, when its image is the program
// at target (opened for a wait); null otherwise.
HANDLE RunningTarget(const std::wstring& target, HWND& window) {
  window = CSingleInst::ReadPublishedWindow(std::wstring(kTavrinInstanceName) + kMappingSuffix);
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  HANDLE process = pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid) : nullptr;
  if (!process) return nullptr;
  wchar_t image[1024] = {};
  DWORD n = GetModuleFileNameExW(process, nullptr, image, 1024);
  if (n > 0 && n < 1024 && _wcsicmp(image, target.c_str()) == 0) return process;
  CloseHandle(process);
  return nullptr;
}

// A decimal number without sign or leading zero at text[at...], up to the character stop (or the end).
bool ReadNumber(const std::wstring& text, size_t& at, wchar_t stop, unsigned long long& value) {
  size_t start = at;
  value = 0;
  while (at < text.size() && text[at] != stop) {
    if (text[at] < L'0' || text[at] > L'9' || value > 0xFFFFFFFFull) return false;
    value = value * 10 + static_cast<unsigned>(text[at++] - L'0');
  }
  return at > start && (text[start] != L'0' || at == start + 1);
}

// The updater's process id in the name of a folder that StageDownload makes; 0 for any other name.
DWORD StagedBy(const std::wstring& name) {
  size_t prefix = wcslen(kStagePrefix);
  if (name.compare(0, prefix, kStagePrefix) != 0) return 0;
  size_t at = prefix;
  unsigned long long pid = 0, attempt = 0;
  if (!ReadNumber(name, at, L'-', pid) || at == name.size() || pid == 0 || pid > 0xFFFFFFFFull) return 0;
  ++at;
  if (!ReadNumber(name, at, L'\0', attempt) || attempt >= kStageAttempts) return 0;
  return static_cast<DWORD>(pid);
}

// False only when no process of that id exists (a process that cannot be looked at counts as running).
bool IsRunning(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool running = WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
  CloseHandle(process);
  return running;
}

// The names in a folder, "." and ".." left out; false when it cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<WIN32_FIND_DATAW>& entries) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) entries.push_back(found);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

// Staged folders beside target whose updater no longer runs (it was ended during its install) are
// removed, when they hold nothing but a staged copy of target. Anything else there stays.
void RemoveStaleStaging(const std::wstring& target) {
  std::wstring folder = FolderPart(target);
  std::vector<WIN32_FIND_DATAW> beside;
  if (folder.empty() || !ListFolder(folder.substr(0, folder.size() - 1), beside)) return;
  std::wstring name = FileNamePart(target);
  for (const WIN32_FIND_DATAW& entry : beside) {
    DWORD pid = StagedBy(entry.cFileName);
    if (!pid || !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsRunning(pid)) continue;
    std::wstring stale = folder + entry.cFileName;
    std::vector<WIN32_FIND_DATAW> inside;
    if (!ListFolder(stale, inside) || inside.size() > 1) continue;
    if (inside.size() == 1 && (name != inside[0].cFileName || (inside[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
      continue;
    RemoveStaged(stale + L"\\" + name);
  }
}

}  // namespace

std::wstring GetTempDir() {
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return std::wstring();
  std::wstring dir(temp, n);
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  return dir;
}

std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring StageDownload(const std::wstring& download, const std::wstring& target) {
  RemoveStaleStaging(target);
  std::wstring base = FolderPart(target) + kStagePrefix + std::to_wstring(GetCurrentProcessId());
  for (int attempt = 0; attempt < kStageAttempts; ++attempt) {
    std::wstring folder = base + L"-" + std::to_wstring(attempt);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) continue;  // taken: never reuse a folder made by others
    std::wstring staged = folder + L"\\" + FileNamePart(target);
    if (MakePrivateFolder(folder) && CopyFileW(download.c_str(), staged.c_str(), TRUE))
      return staged;
    RemoveStaged(staged);
    return std::wstring();
  }
  return std::wstring();
}

void RemoveStaged(const std::wstring& staged) {
  if (staged.empty()) return;
  DeleteFileW(staged.c_str());
  RemoveDirectoryW(FolderPart(staged).c_str());
}

CloseResult CloseMainProgram(const std::wstring& target) {
  HWND window = nullptr;
  HANDLE process = RunningTarget(target, window);
  if (!process) return CloseResult::NotRunning;
  // The answer may be lost when the program ends at once: its end is what counts.
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_SYSCOMMAND, SC_CLOSE, 1, SMTO_ABORTIFHUNG, kAnswerMs, &answer);
  bool ended = WaitForSingleObject(process, kEndMs) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended ? CloseResult::Closed : CloseResult::NoAnswer;
}

bool ReplaceProgram(const std::wstring& staged, const std::wstring& target) {
  int mode = layer::FileMode(target);
  // No copy across file systems: the staged file lies beside the target, so this is one rename.
  bool ok = layer::SetFileMode(staged, mode >= 0 ? mode : kProgramMode) &&
            MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  RemoveStaged(staged);
  return ok;
}

InstallOutcome InstallUpdate(const std::wstring& download, const std::wstring& target) {
  std::wstring staged = StageDownload(download, target);
  DeleteFileW(download.c_str());  // nothing of a download stays behind
  if (staged.empty()) return InstallOutcome::NotReplaced;
  // Held without write sharing (a rename stays possible) from the check until the new program has started:
  // the copy renamed into place starts as it was checked.
  HANDLE held = CreateFileW(staged.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  InstallOutcome outcome = InstallOutcome::NotReplaced;
  if (held == INVALID_HANDLE_VALUE) {
    RemoveStaged(staged);
  } else if (!VerifyFileSignature(staged, held, kProgramPublisherThumbprints)) {
    RemoveStaged(staged);
    outcome = InstallOutcome::Refused;
  } else if (CloseMainProgram(target) == CloseResult::NoAnswer) {
    RemoveStaged(staged);
  } else {
    Sleep(100);
    if (ReplaceProgram(staged, target)) outcome = InstallOutcome::Installed;
  }
  if (outcome == InstallOutcome::Installed) {
    Sleep(100);
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return outcome;
}
