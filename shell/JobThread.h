// Worker threads of the main window that are let go at once: started, their handle closed.
#pragma once

#include <windows.h>

#include <memory>

// Starts a worker thread and lets it go; false when none could be started.
inline bool StartThread(LPTHREAD_START_ROUTINE body, void* param) {
  HANDLE thread = CreateThread(nullptr, 0, body, param, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}

// Starts a worker thread on its own copy of the job, which is the thread's from here on; false (the copy
// freed) when no thread could be started.
template <class Job>
bool StartJobThread(LPTHREAD_START_ROUTINE body, const Job& job) {
  auto copy = std::make_unique<Job>(job);
  if (!StartThread(body, copy.get())) return false;
  copy.release();
  return true;
}
