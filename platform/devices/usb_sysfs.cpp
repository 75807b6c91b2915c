// USB devices as sysfs shows them: every folder of the root with an idVendor file is a device.
#include "layer/devices.h"
#include "layer/sysfs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace layer {

namespace {

// An attribute's text; empty when it cannot be read.
std::string ReadAttribute(const fs::path& folder, const char* name) {
  // Trailing carriage returns and spaces are trimmed; a missing or unreadable attribute gives "".
  std::string value = ReadSysfsAttribute(folder / name).value_or("");
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

// A four-digit hex id from sysfs text; false when the text is not hex of at most four digits.
bool ParseHexId(const std::string& text, unsigned& out) {
  // Longer text is refused, so "12345" fails; "1d6b" gives 0x1D6B.
  if (text.empty() || text.size() > 4) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  // Any character after the hex digits, such as in "12g", rejects the text.
  if (*end != '\0') return false;
  out = static_cast<unsigned>(v);
  return true;
}

std::wstring Hex4(unsigned v) {
  wchar_t buf[8];
  swprintf(buf, 8, L"%04X", v & 0xFFFF);
  return buf;
}

}  // namespace

std::string UsbSysfsRoot() {
  const char* root = std::getenv("TAVRIN_USB_SYSFS");
  // TAVRIN_USB_SYSFS replaces the root when it is set and not empty.
  return root && *root ? root : "/sys/bus/usb/devices";
}

std::wstring UsbDevicePath(unsigned vid, unsigned pid, const std::string& serial, const std::string& sysname) {
  auto plain = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
      return c > 0x20 && c < 0x7f && c != '#' && c != '\\' && c != '/';
    });
  };
  // The instance part is the serial if every character is printable ASCII other than '#', '\' and
  // '/'; failing that, the sysfs name under the same test; otherwise "0". This keeps the '#'
  // separators unambiguous. notify.cpp builds udev event paths through this same function, so both
  // sources agree.
  const std::string instance = plain(serial) ? serial : plain(sysname) ? sysname : "0";
  return L"\\\\?\\USB#VID_" + Hex4(vid) + L"&PID_" + Hex4(pid) + L"#" +
         std::wstring(instance.begin(), instance.end()) + L"#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
}

static bool ReadDevice(const fs::path& folder, UsbDevice& out) {
  unsigned vid = 0, pid = 0, rev = 0;
  if (!ParseHexId(ReadAttribute(folder, "idVendor"), vid)) return false;
  if (!ParseHexId(ReadAttribute(folder, "idProduct"), pid)) return false;
  // A missing bcdDevice does not drop the device; the id ends in REV_0000.
  if (!ParseHexId(ReadAttribute(folder, "bcdDevice"), rev)) rev = 0;
  out.hardwareId = L"USB\\VID_" + Hex4(vid) + L"&PID_" + Hex4(pid) + L"&REV_" + Hex4(rev);
  out.devicePath = UsbDevicePath(vid, pid, ReadAttribute(folder, "serial"), folder.filename().string());
  return true;
}

std::vector<UsbDevice> EnumerateUsbDevices() {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(UsbSysfsRoot(), ec), end; !ec && it != end; it.increment(ec))
    folders.push_back(it->path());
  // Sorting gives a fixed order independent of the directory listing. A listing error stops
  // collection and keeps the folders already found.
  std::sort(folders.begin(), folders.end());
  std::vector<UsbDevice> devices;
  for (const auto& folder : folders) {
    UsbDevice device;
    if (ReadDevice(folder, device)) devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace layer
