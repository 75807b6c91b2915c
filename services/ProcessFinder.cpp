/*
 * Finds a running process by its image name and opens it with SYNCHRONIZE and PROCESS_TERMINATE
 * rights. The constructor binds the three Toolhelp functions from Kernel32 at run time. Only when
 * one of them is missing does it also bind ntdll's ZwQuerySystemInformation and the Kernel32 heap
 * functions. Find uses Toolhelp when bound, else the native query. Both searches stop at the first
 * case-insensitive name match and return the opened handle and the id. The module handles stay
 * loaded for the object's life, because the bound pointers point into them.
 */
#include "ProcessFinder.h"

#include <string>

#include "Utils.h"

namespace {

// Enough to wait on the found process and to end it; both searches open the handle inheritable.
constexpr DWORD kAccess = SYNCHRONIZE | PROCESS_TERMINATE;

// The records of SystemProcessInformation (class 5), as far as they are read here.
constexpr ULONG kSystemProcessInformation = 5;
// The status for a buffer that is too small; FindWithNtQuery grows the buffer and retries only on
// this value.
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
struct NativeString {
  USHORT Length;  // bytes
  USHORT MaximumLength;
  PWSTR Buffer;
};
// Only the leading fields up to the process id are declared; the walk moves by NextEntryOffset,
// never by the size of this struct.
struct NativeProcessRecord {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  BYTE Reserved[48];
  NativeString ImageName;
  LONG BasePriority;
  HANDLE UniqueProcessId;
};

// A missing export gives a null pointer, which HasToolhelp and HasNtQuery then report.
template <class F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// The name pointer is kept, not copied, so the text must outlive the finder.
ProcessFinder::ProcessFinder(const wchar_t* processName) : m_processName(processName) {
  m_kernel32 = LoadLibraryA("Kernel32");
  if (!m_kernel32) return;
  m_snapshot = Bind<SnapshotFn>(m_kernel32, "CreateToolhelp32Snapshot");
  m_first = Bind<ProcessFn>(m_kernel32, "Process32First");
  m_next = Bind<ProcessFn>(m_kernel32, "Process32Next");
  // With all three Toolhelp functions bound, the native-query pointers stay null and HasNtQuery is
  // false.
  if (HasToolhelp()) return;
  m_ntdll = LoadLibraryA("ntdll.dll");
  if (m_ntdll) m_query = Bind<QueryFn>(m_ntdll, "ZwQuerySystemInformation");
  m_getHeap = Bind<GetHeapFn>(m_kernel32, "GetProcessHeap");
  m_heapAlloc = Bind<HeapAllocFn>(m_kernel32, "HeapAlloc");
  m_heapFree = Bind<HeapFreeFn>(m_kernel32, "HeapFree");
}

ProcessFinder::~ProcessFinder() {
  if (m_kernel32) FreeLibrary(m_kernel32);
  if (m_ntdll) FreeLibrary(m_ntdll);
}

HANDLE ProcessFinder::Find(DWORD* processId) {
  if (HasToolhelp()) return FindWithToolhelp(processId);
  if (HasNtQuery()) return FindWithNtQuery(processId);
  return nullptr;
}

HANDLE ProcessFinder::FindWithToolhelp(DWORD* processId) {
  if (!HasToolhelp()) return nullptr;
  HANDLE snapshot = m_snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !snapshot) return nullptr;
  // The ANSI PROCESSENTRY32 is used, so the wanted name is converted once for _stricmp.
  const std::string wanted = WideToAnsi(m_processName);
  HANDLE found = nullptr;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = m_first(snapshot, &entry); more; more = m_next(snapshot, &entry)) {
    // Keeps the copy bounded even if szExeFile fills its whole array.
    entry.szExeFile[MAX_PATH - 1] = '\0';
    std::string name = entry.szExeFile;
    // Compares only the part after the last backslash, so "C:\x\Au_.exe" matches "Au_.exe".
    size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (_stricmp(name.c_str(), wanted.c_str()) == 0) {
      // A match whose OpenProcess fails still ends the search: null is returned, but the id is
      // still written.
      found = OpenProcess(kAccess, TRUE, entry.th32ProcessID);
      if (processId) *processId = entry.th32ProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return found;
}

HANDLE ProcessFinder::FindWithNtQuery(DWORD* processId) {
  if (!HasNtQuery()) return nullptr;
  HANDLE heap = m_getHeap();
  // Sizes tried are 0x8000, 0x10000, and so on up to 0x80000000; a mismatch at that size returns
  // null, so the doubling never overflows ULONG.
  ULONG size = 0x8000;
  BYTE* buffer = nullptr;
  LONG status;
  for (;;) {
    buffer = static_cast<BYTE*>(m_heapAlloc(heap, 0, size));
    if (!buffer) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    status = m_query(kSystemProcessInformation, buffer, size, nullptr);
    if (status != kStatusInfoLengthMismatch) break;
    m_heapFree(heap, 0, buffer);
    if (size > 0x40000000) return nullptr;
    size *= 2;
  }
  // Any other negative status is a failure and becomes the last error.
  if (status < 0) {
    m_heapFree(heap, 0, buffer);
    SetLastError(static_cast<DWORD>(status));
    return nullptr;
  }
  HANDLE found = nullptr;
  // Each record lies inside the buffer; a record's offset that leaves it ends the walk.
  for (ULONG offset = 0; offset + sizeof(NativeProcessRecord) <= size;) {
    const auto* record = reinterpret_cast<const NativeProcessRecord*>(buffer + offset);
    // Length counts bytes, hence the division; a record without a name buffer is compared as
    // "Idle".
    std::wstring name = record->ImageName.Buffer
                            ? std::wstring(record->ImageName.Buffer, record->ImageName.Length / sizeof(WCHAR))
                            : L"Idle";
    if (_wcsicmp(name.c_str(), m_processName) == 0) {
      // The id sits in a HANDLE-sized field and is narrowed to DWORD.
      DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(record->UniqueProcessId));
      found = OpenProcess(kAccess, TRUE, id);
      if (processId) *processId = id;
      break;
    }
    // A zero offset marks the last record.
    if (record->NextEntryOffset == 0) break;
    offset += record->NextEntryOffset;
  }
  m_heapFree(heap, 0, buffer);
  return found;
}
