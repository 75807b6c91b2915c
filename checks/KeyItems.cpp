// Items 0 and 1 (a key attached, the state of its certificates), the built-in key models and the process
// tests. The driver items and their repairs are in KeyDriverItems.cpp.
#include "KeyItems.h"

#include <functional>

// KeyModelOf returns the first row whose csp matches without regard to case, so no two rows should
// share a CSP name.
const KeyModel g_keyModels[3] = {
    {{L"USB\\VID_096E&PID_0703", L"USB\\VID_096E&PID_0702"}, kCspEpass3003, L"PelvanorthCsp11_3003.dll",
     L"ePass3003-4FE7-A218-48BDAE051E2B_Pelvanorth", L"飞天USBKey"},
    {{L"USB\\VID_096E&PID_0811"}, kCspEpass3000Gm, L"Pelvanorth_3000GM.dll",
     L"ePass3000GM-4FE7-A218-48BDAE051E2B_Pelvanorth", L"飞天国密USBKey"},
    {{L"USB\\VID_163C&PID_0416"}, L"Dean CSP v5.1", L"WDPKCS.dll", L"Dean CSP v5.1", L"得安国密USBKey"},
};

const KeyModel* KeyModelOf(const std::wstring& csp) {
  for (const KeyModel& model : g_keyModels) {
    if (_wcsicmp(model.csp, csp.c_str()) == 0) return &model;
  }
  return nullptr;
}

UsbKeyType KeyTypeOf(const ToolInfo& tool) { return {HardwareIdOf(tool), tool.csp, tool.cspdll}; }

// A fresh CUSBKey is filled on each call, so the types counted here never join g_usbKey's own
// list.
int AttachedKeyCount(const std::vector<UsbKeyType>& types) {
  CUSBKey keys;
  for (const UsbKeyType& type : types) keys.AddKeyType(type);
  return keys.Enumerate();
}

namespace {

// OpenProcess asks for all of these rights at once; a process that refuses any one of them is
// skipped and so cannot match.
constexpr DWORD kProcessAccess = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE;

// With no backslash, npos + 1 wraps to 0 and the whole string is returned: "a.exe" gives "a.exe".
std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// Walks the processes until `matches` accepts the path of one's main module; processes that cannot be
// opened or read are skipped.
bool AnyProcess(const std::function<bool(const std::wstring&)>& matches) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !snapshot) return false;
  bool found = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(kProcessAccess, FALSE, entry.th32ProcessID);
    if (!process) continue;
    WCHAR path[MAX_PATH] = {};
    // A null module handle gives the main executable's path. One longer than MAX_PATH is cut short
    // and then cannot equal a full path.
    DWORD length = GetModuleFileNameExW(process, nullptr, path, MAX_PATH);
    CloseHandle(process);
    if (length > 0) found = matches(std::wstring(path, length));
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

bool IsProcessRunning(const std::wstring& path, const std::wstring& exeName) {
  return AnyProcess([&](const std::wstring& module) {
    // The whole path must match exactly, case included; the name test only adds a case-blind check
    // of its last part.
    return module == path && _wcsicmp(FileNameOf(module).c_str(), exeName.c_str()) == 0;
  });
}

bool IsIeRunning() {
  return AnyProcess([](const std::wstring& module) { return _wcsicmp(FileNameOf(module).c_str(), L"iexplore.exe") == 0; });
}

int CheckKeyConnectItem(std::wstring& text) {
  if (g_usbKey.Enumerate() > 0) {
    text = L"USBKey已连接";
    return 1;
  }
  text = L"USBKey未连接";
  return 0;
}

int CheckKeyCertStatusItem(std::wstring& text) {
  // The lock is held through enumerating, reading and showing the keys, and is left before any
  // text is built, on both paths.
  EnterCriticalSection(&g_usbKey.lock);
  if (g_usbKey.Enumerate() == 0) {
    LeaveCriticalSection(&g_usbKey.lock);
    text = L"未检测到USBKey设备";
    return 0;
  }
  int certs = 0;
  bool emptyKey = false, expiring = false, expired = false, untrusted = false;
  for (auto& [number, key] : g_usbKey.keys) {
    key.ReadCertificates();
    emptyKey = emptyKey || key.noCerts;
    for (const auto& [name, list] : key.certContainers.containers) {
      for (const CertRecord& record : list.records) {
        ++certs;
        expiring = expiring || record.status == CERT_STATUS_EXPIRING;
        expired = expired || record.status == CERT_STATUS_EXPIRED;
        untrusted = untrusted || record.status == CERT_STATUS_UNTRUSTED;
      }
    }
  }
  g_usbKey.ShowKeys();
  LeaveCriticalSection(&g_usbKey.lock);

  const wchar_t kEmptyKey[] = L"，存在证书为空的USBKey";
  // No certificate at all fails, with the empty-key note when some key held none. Otherwise any of
  // the four flags fails the item, and each adds its note in this order.
  if (certs == 0) {
    text = std::wstring(L"未读取到USBKey证书") + (emptyKey ? kEmptyKey : L"");
    return 0;
  }
  if (!emptyKey && !expiring && !expired && !untrusted) {
    text = L"所有证书状态正常";
    return 1;
  }
  text = L"证书状态异常";
  if (emptyKey) text += kEmptyKey;
  if (expiring) text += L"，存在即将到期的证书";
  if (expired) text += L"，存在已到期的证书";
  if (untrusted) text += L"，存在无效的证书";
  return 0;
}
