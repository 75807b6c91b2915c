// The layer's USB device source: sysfs (a root that tests can point at a fixture tree) and hot-plug events.
#pragma once

#include <string>
#include <vector>

namespace layer {

struct UsbDevice {
  std::wstring hardwareId;   // "USB\VID_%04X&PID_%04X&REV_%04X"
  std::wstring devicePath;   // "\\?\USB#VID_%04X&PID_%04X#<serial>#{A5DCBF10-6530-11D2-901F-00C04FB951ED}"
};

// The root read for USB devices: $TAVRIN_USB_SYSFS, else /sys/bus/usb/devices.
std::string UsbSysfsRoot();

// The USB devices present now, in the order of their sysfs names.
std::vector<UsbDevice> EnumerateUsbDevices();

// The interface path of a device: the serial when it is a plain token, else the sysfs name, is the instance.
std::wstring UsbDevicePath(unsigned vid, unsigned pid, const std::string& serial, const std::string& sysname);

// Delivers a device-interface arrival (true) or removal of `devicePath` to every window registered for
// USB device-interface notifications, as WM_DEVICECHANGE. Used by the udev monitor and by tests.
void InjectUsbDeviceEvent(bool arrival, const std::wstring& devicePath);

}  // namespace layer
