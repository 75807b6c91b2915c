// The USB-key inventory: the kinds of key the system supports. One program-wide object, g_usbKey.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct UsbKeyType {
  std::wstring hardwareId;  // "USB\VID_%s&PID_%s"
  std::wstring cspName;
  std::wstring p11Library;
};

class CUSBKey {
 public:
  CUSBKey();
  virtual ~CUSBKey();
  CUSBKey(const CUSBKey&) = delete;
  CUSBKey& operator=(const CUSBKey&) = delete;

  // Appends a copy when both the hardware id and the CSP name are set; duplicates are kept.
  void AddKeyType(const UsbKeyType& type);
  // The first type, in list order, whose hardware id without its last character (upper case) occurs in
  // the upper-case device path; -1 when none does.
  int FindKeyTypeInPath(const std::wstring& upperPath);

  int keyCount = 0;
  std::vector<UsbKeyType> keyTypes;
  CRITICAL_SECTION lock;  // recursive; guards keyCount and keyTypes
};

extern CUSBKey g_usbKey;
