// The layer's Task Scheduler store: where tasks are kept and the switches tests use to make the service
// unavailable or to refuse registrations. The switches live in the prefix, so every process of it sees them.
#pragma once

#include <string>

namespace layer {

struct TaskSchedulerSwitches {
  bool unavailable = false;         // Connect fails with HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE)
  bool refuseRegistration = false;  // RegisterTaskDefinition fails with E_ACCESSDENIED
};

void SetTaskSchedulerSwitches(const TaskSchedulerSwitches& switches);
TaskSchedulerSwitches GetTaskSchedulerSwitches();

// C:\Windows\System32\Tasks: a folder per task folder, a text file per task.
std::wstring TaskStoreFolder();

}  // namespace layer
