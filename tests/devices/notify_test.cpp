/*
 * Checks that USB device-change events injected by the layer reach a window registered for USB
 * interface notifications, stop once it is unregistered, can also be sent by the automation
 * request, and that registration rejects a bad window or filter. RecorderWindow makes a window on
 * its own thread, registers it and signals the constructor, then pumps messages until its
 * destructor posts WM_QUIT and joins. RecorderProc appends each WM_DEVICECHANGE to the global
 * g_seen. Each test clears g_seen first and reads it only after the window's scope has ended, when
 * the window thread has finished.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "layer/automation.h"
#include "layer/devices.h"
#include "usb_fixture.h"

namespace {

// One WM_DEVICECHANGE as received: the wParam event code, the broadcast header's device type and
// the interface path, which stays empty for other device types.
struct Seen {
  WPARAM event;
  DWORD type;
  std::wstring path;
};
std::vector<Seen> g_seen;  // written on the window's thread only, read after it ended

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE) {
    // lp points at a common header whose device type tells which larger structure it heads; only
    // an interface broadcast carries a name to copy.
    auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lp);
    std::wstring path;
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
      path = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lp)->dbcc_name;
    g_seen.push_back({wp, header->dbch_devicetype, path});
    // TRUE marks the change message as handled; every other message goes to default processing.
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A window on its own thread with a message loop, registered for USB interface events.
class RecorderWindow {
 public:
  // Returns only after the thread has signalled that it registered the window, so notify() is set
  // by then; the wait is bounded at 10 seconds, and the first test asserts the handle is not null.
  RecorderWindow() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The window and its message loop share one thread because window messages are delivered to
    // the thread that created the window.
    thread_ = std::thread([this, ready] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = RecorderProc;
      wc.lpszClassName = L"DeviceRecorder";
      RegisterClassW(&wc);
      hwnd_ = CreateWindowExW(0, L"DeviceRecorder", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof(filter);
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
      // The filter limits delivery to interfaces of the USB device class, and
      // DEVICE_NOTIFY_WINDOW_HANDLE tells the call that the recipient is a window handle.
      notify_ = RegisterDeviceNotificationW(hwnd_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
      SetEvent(ready);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(hwnd_);
    });
    WaitForSingleObject(ready, 10000);
    CloseHandle(ready);
  }
  ~RecorderWindow() {
    // WM_QUIT ends the loop on the window thread; join then ensures every push into g_seen has
    // finished before a test reads it.
    PostMessageW(hwnd_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HDEVNOTIFY notify() const { return notify_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  HDEVNOTIFY notify_ = nullptr;
};

TEST(DeviceNotify, InjectedEventsReachRegisteredWindowsUntilUnregistered) {
  UsbFixture usb;
  // g_seen is global, so it is cleared to keep events from an earlier test out of the count.
  g_seen.clear();
  const std::wstring path = L"\\\\?\\USB#VID_096E&PID_0703#A1#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
  {
    RecorderWindow window;
    ASSERT_NE(window.notify(), nullptr);
    layer::InjectUsbDeviceEvent(true, path);  // returns once the window handled it
    layer::InjectUsbDeviceEvent(false, path);
    EXPECT_TRUE(UnregisterDeviceNotification(window.notify()));
    // A handle that has already been unregistered is refused the second time.
    EXPECT_FALSE(UnregisterDeviceNotification(window.notify()));
    layer::InjectUsbDeviceEvent(true, path);
  }
  // Two entries, not three: the arrival injected after unregistering is not delivered.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].event, (WPARAM)DBT_DEVICEARRIVAL);
  EXPECT_EQ(g_seen[1].event, (WPARAM)DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(g_seen[0].type, (DWORD)DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(g_seen[0].path, path);
}

TEST(DeviceNotify, OutsideProgramsInjectThroughTheAutomationSocket) {
  UsbFixture usb;
  g_seen.clear();
  const std::string path = "\\\\?\\USB#VID_163C&PID_0416#7#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
  std::string reply;
  {
    RecorderWindow window;
    // The request goes to this process's own id; the reply is streamed into the failure message if
    // it fails.
    ASSERT_TRUE(layer::AutomationRequest(GetCurrentProcessId(), {"usb", "arrival", path}, reply, 10000)) << reply;
    // An unknown event word fails, and its reply mentions usage.
    EXPECT_FALSE(layer::AutomationRequest(GetCurrentProcessId(), {"usb", "plugged", path}, reply, 10000));
    EXPECT_NE(reply.find("usage"), std::string::npos);
  }
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].event, (WPARAM)DBT_DEVICEARRIVAL);
  // Widening char by char matches because the path is plain ASCII.
  EXPECT_EQ(g_seen[0].path, std::wstring(path.begin(), path.end()));
}

TEST(DeviceNotify, RegistrationNeedsAWindowAndAnInterfaceFilter) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  // A handle value that names no window is refused.
  EXPECT_EQ(RegisterDeviceNotificationW(reinterpret_cast<HWND>(999999), &filter, DEVICE_NOTIFY_WINDOW_HANDLE),
            nullptr);
  filter.dbcc_devicetype = DBT_DEVTYP_VOLUME;
  // A volume filter with a null window fails with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegisterDeviceNotificationW(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

}  // namespace
