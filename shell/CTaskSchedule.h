// Autostart of the program at logon: the scheduled task "RunAtOnce" in the task folder
// "VRNQTavrin\VRNQTavrin", and the value "VRNQTavrin.exe" under the user's Run key as its fallback.
#pragma once

#include <windows.h>

constexpr wchar_t kTaskFolderPath[] = L"VRNQTavrin\\VRNQTavrin";
constexpr wchar_t kTaskName[] = L"RunAtOnce";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValueName[] = L"VRNQTavrin.exe";
constexpr wchar_t kOnStartArgument[] = L"-onstart";

class CTaskSchedule {
 public:
  virtual ~CTaskSchedule() = default;

  // COM for the calling thread and the process's COM security; 1 ready, 0 failed.
  int InitCom();
  // 1 when the task exists with the program's own path afterwards (made or updated), 0 otherwise.
  int CreateTask();
  // 1 when the task was deleted or its folder does not exist, 0 otherwise. The folder stays.
  int DeleteTask();
};

// 0 deletes the Run value (an absent one is no error); any other value writes "\"<program>\" -onstart"
// unless it is already there. A text longer than the value's 259 characters is not written.
void SetAutoRunValue(int enable);
