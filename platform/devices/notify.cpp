// Device-interface notifications: registrations of windows, and the events that reach them as
// WM_DEVICECHANGE, from the udev monitor or injected by tests.
#include <windows.h>

#include <libudev.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "layer/automation.h"
#include "layer/text.h"
#include "layer/devices.h"

namespace {

struct Registration {
  HWND window;
  GUID classGuid;
  bool allClasses;
};

std::mutex g_lock;
std::map<HDEVNOTIFY, Registration> g_registrations;
uintptr_t g_nextHandle = 1;

void StartMonitorOnce();

// "usb arrival|removal <device path>" through the automation socket: how tests plug keys in and out.
bool ServeUsbVerb(const std::vector<std::string>& request, std::string& reply) {
  if (request.size() != 3 || (request[1] != "arrival" && request[1] != "removal")) {
    reply = "usage: usb arrival|removal <device path>";
    return false;
  }
  layer::InjectUsbDeviceEvent(request[1] == "arrival", layer::FromUtf8(request[2]));
  return true;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  auto* header = static_cast<DEV_BROADCAST_HDR*>(filter);
  if ((flags & DEVICE_NOTIFY_SERVICE_HANDLE) || !header ||
      header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND window = static_cast<HWND>(recipient);
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto* iface = static_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  HDEVNOTIFY handle;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    handle = reinterpret_cast<HDEVNOTIFY>(g_nextHandle++);
    g_registrations[handle] = {window, iface->dbcc_classguid, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0};
  }
  StartMonitorOnce();
  static std::once_flag verb;
  std::call_once(verb, [] { layer::AddProcessVerb("usb", ServeUsbVerb); });
  return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_registrations.erase(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace layer {

void InjectUsbDeviceEvent(bool arrival, const std::wstring& devicePath) {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const auto& [handle, reg] : g_registrations)
      if (reg.allClasses || reg.classGuid == GUID_DEVINTERFACE_USB_DEVICE) windows.push_back(reg.window);
  }
  // One record per delivery: the window may keep nothing of it after the message returns.
  size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (devicePath.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> storage(size);
  for (HWND window : windows) {
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    std::memcpy(record->dbcc_name, devicePath.c_str(), (devicePath.size() + 1) * sizeof(wchar_t));
    // Sent without a time-out: the record must outlive the window's handling (a dead window answers at once).
    SendMessageW(window, WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                 reinterpret_cast<LPARAM>(record));
  }
}

}  // namespace layer

namespace {

// The device path of a udev event, the same as the enumeration gives. Removal events carry no sysfs
// attributes any more: the path remembered at arrival is used, else the ids of the PRODUCT property
// ("vid/pid/rev" in hex) with the sysfs name. Used on the monitor thread only.
std::wstring EventDevicePath(udev_device* device, bool arrival) {
  static std::map<std::string, std::wstring> known;  // sysfs name -> path of an arrived device
  const char* sysname = udev_device_get_sysname(device);
  std::string name = sysname ? sysname : "";
  if (!arrival) {
    auto it = known.find(name);
    if (it != known.end()) {
      std::wstring path = it->second;
      known.erase(it);
      return path;
    }
  }
  const char* product = udev_device_get_property_value(device, "PRODUCT");
  unsigned vid = 0, pid = 0;
  if (!product || std::sscanf(product, "%x/%x", &vid, &pid) != 2) return {};
  const char* serial = arrival ? udev_device_get_sysattr_value(device, "serial") : nullptr;
  std::wstring path = layer::UsbDevicePath(vid, pid, serial ? serial : "", name);
  if (arrival) known[name] = path;
  return path;
}

void MonitorLoop(udev_monitor* monitor) {
  pollfd fd{udev_monitor_get_fd(monitor), POLLIN, 0};
  for (;;) {
    int ready = poll(&fd, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fd.revents & (POLLERR | POLLNVAL))) return;  // the monitor is gone for good
    if (ready == 0) continue;
    udev_device* device = udev_monitor_receive_device(monitor);
    if (!device) continue;
    const char* action = udev_device_get_action(device);
    bool arrival = action && std::strcmp(action, "add") == 0;
    bool removal = action && std::strcmp(action, "remove") == 0;
    std::wstring path = (arrival || removal) ? EventDevicePath(device, arrival) : std::wstring();
    udev_device_unref(device);
    if (!path.empty()) layer::InjectUsbDeviceEvent(arrival, path);
  }
}

// The monitor runs for the rest of the process once a window registered; where udev is not available
// (containers, tests with TAVRIN_NO_UDEV) only injected events arrive.
void StartMonitorOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* off = std::getenv("TAVRIN_NO_UDEV");
    if (off && *off) return;
    udev* context = udev_new();
    if (!context) return;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
      if (monitor) udev_monitor_unref(monitor);
      udev_unref(context);
      return;
    }
    std::thread(MonitorLoop, monitor).detach();  // the context lives as long as the monitor
  });
}

}  // namespace
