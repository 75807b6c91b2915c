// A fake sysfs USB tree in a temporary folder, pointed at by TAVRIN_USB_SYSFS.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class UsbFixture {
 public:
  UsbFixture() {
    char tmpl[] = "/tmp/tavrin-usb-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("TAVRIN_USB_SYSFS", root_.c_str(), 1);
    setenv("TAVRIN_NO_UDEV", "1", 1);
  }
  ~UsbFixture() {
    unsetenv("TAVRIN_USB_SYSFS");
    std::filesystem::remove_all(root_);
  }

  // A device folder with the given attributes; an empty value leaves the file out.
  void AddDevice(const std::string& name, const std::string& vid, const std::string& pid,
                 const std::string& rev = "0100", const std::string& serial = "") {
    auto folder = std::filesystem::path(root_) / name;
    std::filesystem::create_directories(folder);
    Write(folder / "idVendor", vid);
    Write(folder / "idProduct", pid);
    Write(folder / "bcdDevice", rev);
    Write(folder / "serial", serial);
  }
  void Remove(const std::string& name) { std::filesystem::remove_all(std::filesystem::path(root_) / name); }

 private:
  static void Write(const std::filesystem::path& file, const std::string& value) {
    if (!value.empty()) std::ofstream(file) << value << "\n";
  }
  std::string root_;
};
