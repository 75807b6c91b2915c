// Single-instance guard: a named mutex per program and a named mapping that publishes the first
// instance's window handle, so that a second start can bring that window forward and end.
#pragma once

#include <windows.h>

#include <string>

// Kernel-object names of the two programs; the mapping's name is the instance name followed by "_MapFile".
constexpr wchar_t kTavrinInstanceName[] = L"{D727BDB5-F86A-405b-910D-11AD2A4CA76E}";
constexpr wchar_t kTavrinUpdateInstanceName[] = L"{D727BDB5-F86A-405b-910D-22AD2A4CA76E}";
constexpr wchar_t kMappingSuffix[] = L"_MapFile";

class CSingleInst {
 public:
  enum class Program { Tavrin, TavrinUpdate };

  explicit CSingleInst(Program program);
  virtual ~CSingleInst();
  CSingleInst(const CSingleInst&) = delete;
  CSingleInst& operator=(const CSingleInst&) = delete;

  // 1: this process is the first instance and `window` is published; 0: another instance runs (its
  // window has been brought forward) or the mapping could not be made. At 0 the caller closes its window.
  int CheckInstance(HWND window);

  // The window handle published under a mapping name: the leading decimal digits of its text, or null
  // when there is no mapping, no digit, or no null character within the mapping's 64 bytes.
  static HWND ReadPublishedWindow(const std::wstring& mappingName);

  // The mapping: the handle as UTF-16 decimal text and its terminator, in 64 bytes.
  static constexpr DWORD kMappingSize = 64;

 private:
  void ReleaseMutexHandle();

  Program m_program;
  std::wstring m_instanceName;
  std::wstring m_mappingName;
  HANDLE m_mutex = nullptr;
  HANDLE m_mapping = nullptr;
};
