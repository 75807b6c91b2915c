// The USB-key inventory: the kinds of key the system supports and the keys plugged in now. One
// program-wide object, g_usbKey.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "CSmartCardObj.h"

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

  // Appends a copy when the hardware id has the form "USB\VID_xxxx&PID_xxxx" (four hex digits each) and
  // the CSP name is set; duplicates are kept.
  void AddKeyType(const UsbKeyType& type);
  void AddKeyType(const std::wstring& hardwareId, const std::wstring& cspName, const std::wstring& p11Library);
  // Whether a type has exactly this hardware id and exactly this CSP name.
  bool HasKeyType(const std::wstring& hardwareId, const std::wstring& cspName);
  // The first type, in list order, whose hardware id without its last character (upper case) occurs in
  // the upper-case device path; -1 when none does.
  int FindKeyTypeInPath(const std::wstring& upperPath);
  // Rebuilds the keys from the USB devices present now; returns keyCount.
  int Enumerate();

  // The keys as the last enumeration or certificate read left them, for the window: copies, taken without
  // waiting for a read in progress.
  std::vector<CSmartCardObj> ShownKeys();
  int ShownKeyCount();
  // Makes the keys as they are now the shown ones; the caller holds `lock` (Enumerate does it itself, a
  // reader after its reads).
  void ShowKeys();

  int keyCount = 0;
  std::map<int, CSmartCardObj> keys;  // key number (0 to keyCount - 1, in the order found)
  std::vector<UsbKeyType> keyTypes;
  CRITICAL_SECTION lock;  // recursive; guards keyCount and keys, and is held across a key's read
  // Guards keyTypes and the shown keys; never held across a read, and `lock` is never taken under it.
  CRITICAL_SECTION shownLock;

 private:
  // Empties every key's certificate containers, then destroys the keys (each waits for its own read).
  void ClearKeys();
  std::vector<CSmartCardObj> shownKeys_;
};

extern CUSBKey g_usbKey;

// The two key types that are always known.
void AddBuiltInKeyTypes();
// The entries of a "drivers" text (hardware id "#" CSP "#" module, joined by ";"), as LoadKeyTypes reads
// them: an entry without "#" is id and CSP at once, one that begins with "#" is skipped.
std::vector<UsbKeyType> ParseKeyTypeList(const std::wstring& text);
// The longest "drivers" text, in characters, that is read; a longer value counts as absent.
constexpr size_t kKeyTypeListChars = 1024;
// text with each type appended that it does not list yet (id and CSP compared without regard to case;
// entries without "#" or beginning with it do not count), as long as the text stays within maxLength.
// A type with ";" or "#" in a field is left out: it would read back as other entries.
std::wstring MergeKeyTypeList(std::wstring text, const std::vector<UsbKeyType>& types, size_t maxLength);
