// Threads (waitable until they end), critical sections, sleeping and the tick count.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "layer/handles.h"
#include "win/kernel.h"

namespace {

class Thread : public layer::Waitable {
 public:
  bool TryTake(uint64_t, bool*) override { return done; }
  DWORD id = 0;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
};

struct Start {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::shared_ptr<Thread> thread;
};

// The exit code of the current thread: its routine's result, or ExitThread's argument.
thread_local DWORD exitCode = 0;

std::condition_variable& StartedCondition() {
  static auto* c = new std::condition_variable;
  return *c;
}

// Marks the thread done however it ends (return, or the unwinding of ExitThread).
struct Finish {
  std::shared_ptr<Thread> thread;
  ~Finish() {
    {
      std::lock_guard lock(layer::WaitLock());
      thread->exitCode = exitCode;
      thread->done = true;
    }
    layer::WakeWaiters();
  }
};

// Tests only: while the file that TAVRIN_REFUSE_THREADS_WHILE names (a Linux path) exists, no thread
// starts, as when the system has no room for one, so that a test reaches the paths of a failed start.
bool ThreadStartsRefused() {
  const char* file = getenv("TAVRIN_REFUSE_THREADS_WHILE");
  return file && *file && access(file, F_OK) == 0;
}

void* Run(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  Finish finish{start->thread};
  {
    std::lock_guard lock(layer::WaitLock());
    start->thread->id = GetCurrentThreadId();
  }
  StartedCondition().notify_all();
  exitCode = start->routine(start->parameter);
  return nullptr;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (!routine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (ThreadStartsRefused()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, 1 << 20));
  auto* start = new Start{routine, parameter, thread};
  pthread_t native;
  int error = pthread_create(&native, &attr, Run, start);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    delete start;
    SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (threadId) {
    // The id is the new thread's own, known once it runs.
    std::unique_lock lock(layer::WaitLock());
    StartedCondition().wait(lock, [&] { return thread->id != 0; });
    *threadId = thread->id;
  }
  return layer::AddHandle(thread);
}

void ExitThread(DWORD code) {
  exitCode = code;
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD code) {
  auto thread = layer::FindHandleAs<Thread>(handle);
  if (!thread) return FALSE;
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(layer::WaitLock());
  *code = thread->exitCode;
  return TRUE;
}

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument,
                         unsigned flags, unsigned* threadId) {
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, stackSize, start, argument, flags, threadId ? &id : nullptr);
  if (!handle) {
    errno = EINVAL;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  InitializeCriticalSection(section);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return pthread_mutex_trylock(&section->mutex) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }
void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void* memory = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
  free(memory);
  return nullptr;
}
