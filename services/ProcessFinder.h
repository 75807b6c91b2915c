// Finds a running process by its image name, by default "Au_.exe" (the uninstallers' helper): through the Toolhelp functions of
// Kernel32, or through ZwQuerySystemInformation of ntdll when Toolhelp cannot be bound.
#pragma once

#include <windows.h>

class ProcessFinder {
 public:
  explicit ProcessFinder(const wchar_t* processName = L"Au_.exe");
  ~ProcessFinder();
  ProcessFinder(const ProcessFinder&) = delete;
  ProcessFinder& operator=(const ProcessFinder&) = delete;

  // The callers' rule: Toolhelp when bound, else the native query when bound, else none (null).
  HANDLE Find(DWORD* processId);
  // A handle (SYNCHRONIZE | PROCESS_TERMINATE, inheritable) of the first match, which the caller closes;
  // null when none runs or it cannot be opened. The process id goes to *processId.
  HANDLE FindWithToolhelp(DWORD* processId);
  HANDLE FindWithNtQuery(DWORD* processId);

  bool HasToolhelp() const { return m_snapshot && m_first && m_next; }
  bool HasNtQuery() const { return m_query && m_getHeap && m_heapAlloc && m_heapFree; }

 private:
  using SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
  using ProcessFn = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
  using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  using GetHeapFn = HANDLE(WINAPI*)();
  using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
  using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);

  const wchar_t* m_processName;
  HMODULE m_ntdll = nullptr;
  HMODULE m_kernel32 = nullptr;
  SnapshotFn m_snapshot = nullptr;
  ProcessFn m_first = nullptr;
  ProcessFn m_next = nullptr;
  QueryFn m_query = nullptr;
  GetHeapFn m_getHeap = nullptr;
  HeapAllocFn m_heapAlloc = nullptr;
  HeapFreeFn m_heapFree = nullptr;
};
