// SetupAPI over one snapshot of the present USB devices: interface index i and device index i always name
// the same device.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>

#include "layer/devices.h"

namespace {

// An HDEVINFO handle is a pointer to one of these. The device list is fixed when the set is
// created, so index i keeps naming the same device for the whole life of the handle.
struct DeviceSet {
  GUID interfaceGuid;
  std::vector<layer::UsbDevice> devices;
};

std::mutex g_setsLock;
// Holds the live sets. Handles are checked against this set before any dereference, so a destroyed
// handle or one made elsewhere fails with ERROR_INVALID_HANDLE.
std::set<DeviceSet*> g_sets;

DeviceSet* FindSet(HDEVINFO handle) {
  std::lock_guard<std::mutex> lock(g_setsLock);
  auto* set = static_cast<DeviceSet*>(handle);
  return g_sets.count(set) ? set : nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Copies `bytes` into the caller's buffer when it is large enough; reports the size either way.
BOOL ReturnBytes(const void* bytes, DWORD size, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  if (requiredSize) *requiredSize = size;
  // For example, with size 20 and bufferSize 10, *requiredSize is set to 20 and the call fails;
  // this lets a caller ask for the size with a null buffer first.
  if (!buffer || bufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, bytes, size);
  return TRUE;
}

// Device index of an SP_DEVINFO_DATA given back by this layer, or -1.
long DeviceIndex(const DeviceSet* set, const SP_DEVINFO_DATA* info) {
  if (!info || info->cbSize != sizeof(SP_DEVINFO_DATA)) return -1;
  // DevInst carries the device index that SetupDiEnumDeviceInfo or GetDetail wrote into it.
  return info->DevInst < set->devices.size() ? static_cast<long>(info->DevInst) : -1;
}

std::wstring HardwareIdList(const layer::UsbDevice& device) {
  // The full id, then the id without its revision; each terminated, the list terminated again.
  std::wstring list = device.hardwareId;
  list.push_back(L'\0');
  // rfind finds the '&' before REV_, so "USB\VID_1234&PID_5678&REV_0100" also yields
  // "USB\VID_1234&PID_5678".
  list.append(device.hardwareId, 0, device.hardwareId.rfind(L'&'));
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

template <typename Detail, typename Char>
BOOL GetDetail(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data, Detail* detail, DWORD detailSize,
               PDWORD requiredSize, PSP_DEVINFO_DATA info) {
  DeviceSet* set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  // Reserved holds the device index that SetupDiEnumDeviceInterfaces stored.
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved >= set->devices.size())
    return Fail(ERROR_INVALID_PARAMETER);
  if ((detail && detail->cbSize != sizeof(Detail)) || (info && info->cbSize != sizeof(SP_DEVINFO_DATA)))
    return Fail(ERROR_INVALID_USER_BUFFER);
  // info is filled before the buffer check, so it is also set by the first call that only asks for
  // the size.
  if (info) {
    info->ClassGuid = GUID{};
    info->DevInst = static_cast<DWORD>(data->Reserved);
  }
  const layer::UsbDevice& device = set->devices[data->Reserved];
  // Narrowing each code unit loses nothing here, because UsbDevicePath builds paths from ASCII hex
  // digits and printable ASCII only.
  std::basic_string<Char> path(device.devicePath.begin(), device.devicePath.end());
  // The size is the fixed header up to DevicePath, plus the path and its terminator in the
  // caller's character width.
  DWORD needed = static_cast<DWORD>(offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char));
  if (requiredSize) *requiredSize = needed;
  if (!detail || detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(Char));
  return TRUE;
}

// The hardware-id list (the only property this layer knows), in the caller's character width.
template <typename Char>
BOOL GetProperty(HDEVINFO handle, PSP_DEVINFO_DATA info, DWORD property, PDWORD regType, PBYTE buffer,
                 DWORD bufferSize, PDWORD requiredSize) {
  DeviceSet* set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  long device = DeviceIndex(set, info);
  if (device < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (property != SPDRP_HARDWAREID) return Fail(ERROR_INVALID_DATA);
  if (regType) *regType = REG_MULTI_SZ;
  std::wstring wide = HardwareIdList(set->devices[device]);
  // The byte count includes every terminator, including the final double terminator of the
  // REG_MULTI_SZ list.
  std::basic_string<Char> list(wide.begin(), wide.end());  // hardware ids are ASCII
  return ReturnBytes(list.data(), static_cast<DWORD>(list.size() * sizeof(Char)), buffer, bufferSize,
                     requiredSize);
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR, HWND, DWORD flags) {
  // Only the USB device interface class is known to this layer.
  if (!(flags & DIGCF_DEVICEINTERFACE) || !classGuid || !(*classGuid == GUID_DEVINTERFACE_USB_DEVICE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The devices are enumerated once, here; devices plugged in later appear only in a new set.
  auto* set = new DeviceSet{*classGuid, layer::EnumerateUsbDevices()};
  std::lock_guard<std::mutex> lock(g_setsLock);
  g_sets.insert(set);
  return set;
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND parent, DWORD flags) {
  return SetupDiGetClassDevsW(classGuid, nullptr, parent, flags);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  std::lock_guard<std::mutex> lock(g_setsLock);
  auto* set = static_cast<DeviceSet*>(handle);
  // The set is removed from the registry before it is deleted, so a second destroy call fails
  // instead of touching freed memory.
  if (!g_sets.erase(set)) return Fail(ERROR_INVALID_HANDLE);
  delete set;
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA info) {
  DeviceSet* set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!info || info->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  // ERROR_NO_MORE_ITEMS is the normal signal that ends a caller's enumeration loop.
  if (index >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
  info->ClassGuid = GUID{};
  info->DevInst = index;
  info->Reserved = 0;
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA info, const GUID* interfaceGuid, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
  DeviceSet* set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  // A different interface GUID is reported as an empty list, not as an error.
  if (!interfaceGuid || !(*interfaceGuid == set->interfaceGuid)) return Fail(ERROR_NO_MORE_ITEMS);
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  // With a device named, its one interface is index 0.
  long device = info ? DeviceIndex(set, info) : static_cast<long>(index);
  if (info && device < 0) return Fail(ERROR_INVALID_PARAMETER);
  if ((info && index > 0) || device >= static_cast<long>(set->devices.size())) return Fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = set->interfaceGuid;
  data->Flags = SPINT_ACTIVE;
  // The device index is stored here for GetDetail; no other per-interface state exists.
  data->Reserved = static_cast<ULONG_PTR>(device);
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                      PDWORD requiredSize, PSP_DEVINFO_DATA info) {
  return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>(set, data, detail, detailSize, requiredSize, info);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      PDWORD requiredSize, PSP_DEVINFO_DATA info) {
  return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, wchar_t>(set, data, detail, detailSize, requiredSize, info);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA info, DWORD property, PDWORD regType,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  return GetProperty<wchar_t>(set, info, property, regType, buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA info, DWORD property, PDWORD regType,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  return GetProperty<char>(set, info, property, regType, buffer, bufferSize, requiredSize);
}
