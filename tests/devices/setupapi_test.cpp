/*
 * Checks the SetupAPI USB enumeration that the layer builds from a sysfs-style tree made by
 * UsbFixture. Walk follows the usual calling pattern: enumerate interfaces by index until
 * ERROR_NO_MORE_ITEMS, ask for the detail size, then the detail, then grow a buffer until the
 * hardware id fits, and check the error codes along the way. The tests then check which folders
 * become devices and in what order, the path and hardware id formats, an empty or missing root, a
 * set that keeps its contents after a device is removed, and the error codes for bad arguments.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "layer/devices.h"
#include "layer/sysfs.h"
#include "usb_fixture.h"

namespace {

// path comes from the ANSI detail structure; hardwareId keeps only the first string of the
// REG_MULTI_SZ list.
struct Found {
  std::string path;
  std::wstring hardwareId;
};

// Walks the set the way the key inventory does: detail size, detail, then the hardware id of index i.
std::vector<Found> Walk() {
  std::vector<Found> found;
  // DIGCF_DEVICEINTERFACE is required: the bad-arguments test shows that without it the call
  // returns INVALID_HANDLE_VALUE.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  // No upper bound: the loop stops only when enumeration fails, and any code other than
  // ERROR_NO_MORE_ITEMS is flagged.
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, i, &data)) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
      break;
    }
    DWORD size = 0;
    // With no buffer the call must fail, reporting only the size it needs in size.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> buffer(size, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // cbSize is the fixed structure size, not the buffer size; the bad-arguments test shows that a
    // cbSize of 1 gives ERROR_INVALID_USER_BUFFER.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));

    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    // Device info is fetched with the same index i as the interface, pairing interface i with
    // device i.
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, i, &info));
    DWORD type = 0, needed = 0;
    // Starts at 4 bytes, too small for any id, so the loop always runs its resize path; each
    // failure must be ERROR_INSUFFICIENT_BUFFER, and needed gives the next size.
    std::vector<BYTE> ids(4);
    while (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_HARDWAREID, &type, ids.data(),
                                              (DWORD)ids.size(), &needed)) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
      ids.resize(needed);
    }
    EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
    // Reading the bytes as a wide C string stops at the first null, which keeps only the first id
    // of the multi-string.
    found.push_back({detail->DevicePath, reinterpret_cast<const wchar_t*>(ids.data())});
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  return found;
}

// Of five folders three become devices: the interface folder "1-1:1.0" has no ids, and "2-1" has
// an unreadable vendor id. The devices come in sysfs name order 1-1, 1-2, 1-3. The instance id is
// the serial, or the sysfs name when the serial is missing or too long, and a missing revision
// shows as REV_0000.
TEST(SetupApi, EnumeratesUsbDevicesInNameOrderWithHardwareIds) {
  UsbFixture usb;
  usb.AddDevice("1-2", "096e", "0703", "0100", "A1B2C3");
  usb.AddDevice("1-1", "163c", "0416", "", "");  // no revision, no serial
  usb.AddDevice("1-1:1.0", "", "");              // an interface folder, not a device
  usb.AddDevice("2-1", "zz", "0001");            // unreadable ids are skipped
  // A serial file longer than any attribute is not read: the sysfs name stands in for it.
  usb.AddDevice("1-3", "096e", "0811", "0100", std::string(layer::kSysfsAttributeMax, 'S'));

  auto found = Walk();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, "\\\\?\\USB#VID_163C&PID_0416#1-1#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(found[0].hardwareId, L"USB\\VID_163C&PID_0416&REV_0000");
  EXPECT_EQ(found[1].path, "\\\\?\\USB#VID_096E&PID_0703#A1B2C3#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(found[1].hardwareId, L"USB\\VID_096E&PID_0703&REV_0100");
  // The path from its 26th character on starts at the "#" before the instance id.
  EXPECT_EQ(found[1].path.substr(25), "#A1B2C3#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(found[2].path, "\\\\?\\USB#VID_096E&PID_0811#1-3#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
}

TEST(SetupApi, EmptyOrMissingRootGivesNoDevices) {
  UsbFixture usb;
  // The fixture's root exists but is empty.
  EXPECT_TRUE(Walk().empty());
  // The fixture's destructor still removes its own folder, because it kept that path in root_.
  setenv("TAVRIN_USB_SYSFS", "/nonexistent/usb", 1);
  EXPECT_TRUE(Walk().empty());
}

// Removing the folder after SetupDiGetClassDevsW still lets index 0 be enumerated: the set holds
// what was present when it was made.
TEST(SetupApi, SnapshotDoesNotChangeWhenDevicesDo) {
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0811");
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  usb.Remove("1-1");
  SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
  EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 0, &data));
  SetupDiDestroyDeviceInfoList(set);
}

TEST(SetupApi, BadArgumentsFailWithTheirCodes) {
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0811");
  // Without DIGCF_DEVICEINTERFACE the set is refused.
  EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT),
            INVALID_HANDLE_VALUE);
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 0, &data));

  // An 8-byte buffer is smaller than any detail with a path; the failing call still reports the
  // size it needs.
  char small[8] = {};
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(small);
  detail->cbSize = sizeof(*detail);
  DWORD size = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof(small), &size, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(size, sizeof(small));

  std::vector<char> big(size);
  detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(big.data());
  detail->cbSize = 1;  // wrong structure size
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_USER_BUFFER);

  SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
  // The tree holds one device, so index 1 is already past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &info));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // Destroying the same handle twice fails with ERROR_INVALID_HANDLE, and the destroyed handle can
  // no longer be enumerated.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &info));
}

}  // namespace
