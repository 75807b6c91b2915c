#include "CUSBKey.h"

#include <cwctype>

CUSBKey g_usbKey;

CUSBKey::CUSBKey() { InitializeCriticalSection(&lock); }

CUSBKey::~CUSBKey() {
  keyCount = 0;
  keyTypes.clear();
  DeleteCriticalSection(&lock);
}

void CUSBKey::AddKeyType(const UsbKeyType& type) {
  if (type.hardwareId.empty() || type.cspName.empty()) return;
  EnterCriticalSection(&lock);
  keyTypes.push_back(type);
  LeaveCriticalSection(&lock);
}

int CUSBKey::FindKeyTypeInPath(const std::wstring& upperPath) {
  int found = -1;
  EnterCriticalSection(&lock);
  for (size_t i = 0; i < keyTypes.size() && found < 0; ++i) {
    std::wstring id = keyTypes[i].hardwareId.substr(0, keyTypes[i].hardwareId.size() - 1);
    for (wchar_t& ch : id) ch = static_cast<wchar_t>(std::towupper(ch));
    if (upperPath.find(id) != std::wstring::npos) found = static_cast<int>(i);
  }
  LeaveCriticalSection(&lock);
  return found;
}
