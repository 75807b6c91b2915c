#include "CSingleInst.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsHeld(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

constexpr size_t kMappingUnits = CSingleInst::kMappingSize / sizeof(char16_t);

}  // namespace

CSingleInst::CSingleInst(Program program)
    : m_program(program),
      m_instanceName(program == Program::Tavrin ? kTavrinInstanceName : kTavrinUpdateInstanceName),
      m_mappingName(m_instanceName + kMappingSuffix) {}

CSingleInst::~CSingleInst() {
  if (IsHeld(m_mapping)) {
    CloseHandle(m_mapping);
    m_mapping = nullptr;
  }
  ReleaseMutexHandle();
}

void CSingleInst::ReleaseMutexHandle() {
  if (!m_mutex) return;
  ReleaseMutex(m_mutex);
  CloseHandle(m_mutex);
  m_mutex = nullptr;
}

int CSingleInst::CheckInstance(HWND window) {
  // Already the first instance: the window was published once and stays so.
  if (IsHeld(m_mapping)) return 1;
  m_mutex = CreateMutexW(nullptr, TRUE, m_instanceName.c_str());
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    // Another instance runs.
    HWND first = ReadPublishedWindow(m_mappingName);
    if (m_program == Program::TavrinUpdate) {
      if (first) SetForegroundWindow(first);
    } else if (first && IsWindow(first)) {
      if (!IsWindowVisible(first)) ShowWindow(first, SW_SHOWNORMAL);
      SetForegroundWindow(first);
    }
    ReleaseMutexHandle();
    return 0;
  }

  m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize,
                                 m_mappingName.c_str());
  if (!IsHeld(m_mapping)) {
    m_mapping = nullptr;
    ReleaseMutexHandle();
    return 0;
  }
  // Exactly the 64 bytes, also when someone made the mapping first (smaller ones give no view); the
  // view stays mapped while the process runs, and a view that cannot be mapped is never written.
  void* view = MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, kMappingSize);
  if (!view) {
    CloseHandle(m_mapping);
    m_mapping = nullptr;
    ReleaseMutexHandle();
    return 0;
  }
  wchar_t text[24] = {};
  int length = swprintf_s(text, L"%d", static_cast<int>(reinterpret_cast<intptr_t>(window)));
  char16_t units[kMappingUnits] = {};
  for (int i = 0; i < length && i < static_cast<int>(kMappingUnits) - 1; ++i)
    units[i] = static_cast<char16_t>(text[i]);
  std::memcpy(view, units, sizeof(units));
  return 1;
}

HWND CSingleInst::ReadPublishedWindow(const std::wstring& mappingName) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, mappingName.c_str());
  if (!IsHeld(mapping)) return nullptr;
  char16_t units[kMappingUnits] = {};
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kMappingSize);
  if (view) {
    std::memcpy(units, view, sizeof(units));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);

  // The number is the leading digits of a text that ends inside the 64 bytes; no digits, no number.
  if (std::find(units, units + kMappingUnits, u'\0') == units + kMappingUnits) return nullptr;
  uint64_t value = 0;
  for (size_t i = 0; i < kMappingUnits && units[i] >= u'0' && units[i] <= u'9'; ++i) {
    value = value * 10 + (units[i] - u'0');
    if (value > 0x7FFFFFFF) return nullptr;
  }
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}
