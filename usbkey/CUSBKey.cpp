/*
 * Keeps a registry of USB key types, each a hardware id with a CSP name and a PKCS#11 module, and
 * turns present USB devices that match them into numbered CSmartCardObj keys. Enumerate holds lock
 * while it rebuilds keys and keyCount. It snapshots the types under shownLock and finally
 * publishes copies of the keys, which readers get through ShownKeys. Where both locks are taken,
 * lock comes first. The list functions at the end read and extend a text form of the types, with
 * entries split by ';' and fields split by '#'.
 */
#include "CUSBKey.h"

#include <cstring>
#include <cwctype>
#include <memory>

// This is the single instance that AddBuiltInKeyTypes registers into.
CUSBKey g_usbKey;

namespace {

// PKCS#11 module families: the n-th key of a family shows the module's slot n.
int FamilyOf(const std::wstring& typeId) {
  if (typeId == L"USB\\VID_096E&PID_0811") return 0;
  if (typeId == L"USB\\VID_096E&PID_0703" || typeId == L"USB\\VID_096E&PID_0702") return 1;
  if (typeId == L"USB\\VID_163C&PID_0416") return 2;
  return -1;
}

// The first string of the device's hardware-id list; false when it cannot be read.
bool FirstHardwareId(HDEVINFO set, SP_DEVINFO_DATA* info, std::wstring& id) {
  std::vector<BYTE> buffer(256);
  DWORD needed = 0;
  // The call fails with the size it needs, and the buffer is grown to that size before the call is
  // repeated; a failure that asks for no more room returns false.
  while (!SetupDiGetDeviceRegistryPropertyW(set, info, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return false;
    buffer.assign(needed, 0);
  }
  auto* text = reinterpret_cast<const wchar_t*>(buffer.data());
  // wcsnlen keeps the copy inside the buffer even without a terminator, and only the list's first
  // string is taken.
  id.assign(text, wcsnlen(text, buffer.size() / sizeof(wchar_t)));
  return true;
}

bool IdsMatch(const std::wstring& deviceId, const std::wstring& typeId) {
  // The type id's last character is left out and case is ignored.
  size_t n = typeId.size() - 1;
  return deviceId.size() >= n && _wcsnicmp(deviceId.c_str(), typeId.c_str(), n) == 0;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towupper(ch));
  return text;
}

// A hardware id as the driver records give it: "USB\VID_xxxx&PID_xxxx", four hex digits each, in any
// case. Devices match a type on its id without the last character, so any other id would match devices of
// other ids ("USB\VID_046D&PID_C" every device of that vendor).
bool IsKeyTypeId(const std::wstring& id) {
  const std::wstring upper = Upper(id);
  auto hex = [&](size_t at) {
    // This runs only after the length check, because && evaluates left to right, so indices up to
    // 20 are in range.
    for (size_t i = at; i < at + 4; ++i)
      if (!((upper[i] >= L'0' && upper[i] <= L'9') || (upper[i] >= L'A' && upper[i] <= L'F'))) return false;
    return true;
  };
  return upper.size() == 21 && upper.compare(0, 8, L"USB\\VID_") == 0 && hex(8) &&
         upper.compare(12, 5, L"&PID_") == 0 && hex(17);
}

}  // namespace

CUSBKey::CUSBKey() {
  InitializeCriticalSection(&lock);
  InitializeCriticalSection(&shownLock);
}

// Workers that may still read the inventory hold the lock; the keys (each waiting for a read of its own)
// and the types go under it, and the locks themselves stay for them until the process ends.
CUSBKey::~CUSBKey() {
  EnterCriticalSection(&lock);
  keyCount = 0;
  ClearKeys();
  EnterCriticalSection(&shownLock);
  keyTypes.clear();
  shownKeys_.clear();
  LeaveCriticalSection(&shownLock);
  LeaveCriticalSection(&lock);
}

void CUSBKey::AddKeyType(const UsbKeyType& type) {
  // An id of the wrong form or an empty CSP is ignored without notice; duplicates are not checked
  // here, since callers use HasKeyType for that.
  if (!IsKeyTypeId(type.hardwareId) || type.cspName.empty()) return;
  EnterCriticalSection(&shownLock);
  keyTypes.push_back(type);
  LeaveCriticalSection(&shownLock);
}

void CUSBKey::AddKeyType(const std::wstring& hardwareId, const std::wstring& cspName, const std::wstring& p11Library) {
  AddKeyType(UsbKeyType{hardwareId, cspName, p11Library});
}

bool CUSBKey::HasKeyType(const std::wstring& hardwareId, const std::wstring& cspName) {
  EnterCriticalSection(&shownLock);
  bool found = false;
  // Both fields are compared exactly, with case.
  for (const UsbKeyType& type : keyTypes) found = found || (type.hardwareId == hardwareId && type.cspName == cspName);
  LeaveCriticalSection(&shownLock);
  return found;
}

// The path must already be upper-cased. Ids are cut by one character as in IdsMatch, and the first
// type found in the path gives the index; otherwise the result is -1.
int CUSBKey::FindKeyTypeInPath(const std::wstring& upperPath) {
  int found = -1;
  EnterCriticalSection(&shownLock);
  for (size_t i = 0; i < keyTypes.size() && found < 0; ++i) {
    std::wstring id = Upper(keyTypes[i].hardwareId.substr(0, keyTypes[i].hardwareId.size() - 1));
    if (upperPath.find(id) != std::wstring::npos) found = static_cast<int>(i);
  }
  LeaveCriticalSection(&shownLock);
  return found;
}

std::vector<CSmartCardObj> CUSBKey::ShownKeys() {
  EnterCriticalSection(&shownLock);
  // The copy is made under the lock, so callers use it while holding no lock.
  std::vector<CSmartCardObj> copies = shownKeys_;
  LeaveCriticalSection(&shownLock);
  return copies;
}

int CUSBKey::ShownKeyCount() {
  EnterCriticalSection(&shownLock);
  int count = static_cast<int>(shownKeys_.size());
  LeaveCriticalSection(&shownLock);
  return count;
}

void CUSBKey::ShowKeys() {
  std::vector<CSmartCardObj> copies;
  // Runs under lock from Enumerate; keys are numbered 0 to keyCount - 1, so the copies follow scan
  // order.
  for (int i = 0; i < keyCount; ++i) {
    auto it = keys.find(i);
    if (it == keys.end()) continue;
    copies.push_back(it->second);
    copies.back().busy = 0;  // a copy is never read: its destructor must not wait
  }
  EnterCriticalSection(&shownLock);
  // After the swap, copies holds the previous list, which is destroyed after shownLock is left.
  shownKeys_.swap(copies);
  LeaveCriticalSection(&shownLock);
}

void CUSBKey::ClearKeys() {
  // Destroying each key waits while that key is busy.
  for (auto& [number, key] : keys) ResetCertContainerMap(key.certContainers);
  keys.clear();
}

int CUSBKey::Enumerate() {
  EnterCriticalSection(&lock);
  keyCount = 0;
  ClearKeys();
  EnterCriticalSection(&shownLock);
  // The types are copied so that shownLock is not held through the device scan.
  const std::vector<UsbKeyType> types = keyTypes;
  LeaveCriticalSection(&shownLock);
  int familyCount[3] = {0, 0, 0};
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  for (DWORD i = 0; set != INVALID_HANDLE_VALUE; ++i) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, i, &data)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    DWORD size = 0;
    // The first detail call only reports the size needed.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]());
    if (!buffer) continue;
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.get());
    // cbSize must be the fixed structure's size, not the buffer's.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) continue;
    // Limits strnlen to the bytes that follow the DevicePath offset.
    size_t pathRoom = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    std::string path(detail->DevicePath, strnlen(detail->DevicePath, pathRoom));

    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    std::wstring deviceId;
    if (!SetupDiEnumDeviceInfo(set, i, &info) || !FirstHardwareId(set, &info, deviceId)) continue;
    // The first matching type wins; a device that matches no type gets no number.
    for (const UsbKeyType& type : types) {
      if (!IdsMatch(deviceId, type.hardwareId)) continue;
      int number = keyCount++;
      // After ClearKeys, numbers start again from 0, so try_emplace always inserts a key built
      // with the type's CSP name.
      CSmartCardObj& key = keys.try_emplace(number, type.cspName).first->second;
      key.SetP11Library(type.p11Library);
      key.devicePath = path;
      // A path of 25 characters or fewer gives an empty instance path.
      key.deviceInstancePath = path.size() > 25 ? path.substr(25) : std::string();
      key.hardwareId = type.hardwareId;
      int family = FamilyOf(type.hardwareId);
      // Keys of one family get slots 0, 1, 2 and so on in scan order; keys outside any family keep
      // slot 0.
      if (family >= 0) key.slotIndex = familyCount[family]++;
      break;
    }
  }
  if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  int count = keyCount;
  ShowKeys();
  LeaveCriticalSection(&lock);
  return count;
}

void AddBuiltInKeyTypes() {
  static const UsbKeyType kBuiltIn[] = {
      {L"USB\\VID_096E&PID_0703", L"EnterSafe ePass3003 CSP for PELVANORTH v1.0", L"PelvanorthCsp11_3003.dll"},
      {L"USB\\VID_096E&PID_0811", L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0", L"Pelvanorth_3000GM.dll"},
  };
  for (const UsbKeyType& type : kBuiltIn) {
    // A type already registered with the same id and CSP is not added again, so repeated calls add
    // nothing.
    if (!g_usbKey.HasKeyType(type.hardwareId, type.cspName)) g_usbKey.AddKeyType(type);
  }
}

namespace {

// One entry split at its first and last "#"; false for an entry that begins with "#" (and, when
// needsHash, one without any "#").
bool SplitEntry(const std::wstring& entry, bool needsHash, UsbKeyType& type) {
  size_t p = entry.find(L'#'), q = entry.rfind(L'#');
  if (p == 0 || (p == std::wstring::npos && needsHash)) return false;
  if (p == std::wstring::npos) {
    // Without '#', the whole entry is both id and CSP: "X" gives {X, X, ""}.
    type = {entry, entry, L""};
  } else if (q == p) {
    type = {entry.substr(0, p), entry.substr(p + 1), L""};
  } else {
    // Text between the first and last '#' stays together: "A#B#C#D" gives {A, "B#C", D}.
    type = {entry.substr(0, p), entry.substr(p + 1, q - p - 1), entry.substr(q + 1)};
  }
  return true;
}

std::vector<UsbKeyType> Entries(const std::wstring& text, bool needsHash) {
  std::vector<UsbKeyType> out;
  // start may equal the size, so the text after the last ';' is still read; empty pieces are
  // skipped, so "a;;b" gives two entries.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    UsbKeyType type;
    if (end > start && SplitEntry(text.substr(start, end - start), needsHash, type)) out.push_back(type);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<UsbKeyType> ParseKeyTypeList(const std::wstring& text) { return Entries(text, false); }

// Appends each type not yet listed as ";id#csp#module", with no ';' before the first entry, and
// keeps the text within maxLength characters.
std::wstring MergeKeyTypeList(std::wstring text, const std::vector<UsbKeyType>& types, size_t maxLength) {
  auto separated = [](const std::wstring& field) { return field.find_first_of(L";#") != std::wstring::npos; };
  for (const UsbKeyType& type : types) {
    // A field holding ';' or '#' would split differently when read back, so such a type is
    // skipped.
    if (separated(type.hardwareId) || separated(type.cspName) || separated(type.p11Library)) continue;
    bool listed = false;
    // The text is re-parsed for each type, so entries appended in this call also count; only
    // entries with a '#' are compared, and case is ignored, unlike in HasKeyType.
    for (const UsbKeyType& entry : Entries(text, true)) {
      listed = listed || (_wcsicmp(entry.hardwareId.c_str(), type.hardwareId.c_str()) == 0 &&
                          _wcsicmp(entry.cspName.c_str(), type.cspName.c_str()) == 0);
    }
    if (listed) continue;
    std::wstring entry = (text.empty() ? L"" : L";") + type.hardwareId + L"#" + type.cspName + L"#" + type.p11Library;
    // An entry that does not fit is dropped, but later, shorter ones may still be added: text
    // "X#Y#Z" (5 characters) with maxLength 20 admits an entry of up to 15 characters, including
    // its ';'.
    if (text.size() + entry.size() <= maxLength) text += entry;
  }
  return text;
}
