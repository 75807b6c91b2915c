#include "ShellOpen.h"

#include "FileTrust.h"

namespace {

// The process that ShellExecuteExW started for the file, or null.
HANDLE Open(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_DOENVSUBST | SEE_MASK_NO_CONSOLE |
               SEE_MASK_FLAG_LOG_USAGE;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) ? info.hProcess : nullptr;
}

}  // namespace

HANDLE OpenChecked(const std::wstring& file, const std::wstring& parameters, const std::function<bool(HANDLE)>& check) {
  if (!InPrivateFolder(file)) return nullptr;
  // Held without write sharing from the check to the start: the bytes checked are the bytes that run.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE process = check(held) ? Open(file, parameters) : nullptr;
  CloseHandle(held);
  return process;
}

bool OpenCheckedAndWait(const std::wstring& file, const std::wstring& parameters,
                        const std::function<bool(HANDLE)>& check) {
  HANDLE process = OpenChecked(file, parameters, check);
  if (!process) return false;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  return true;
}
