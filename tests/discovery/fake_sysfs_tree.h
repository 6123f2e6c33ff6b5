#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// A throwaway sysfs root in a temporary folder, laid out as the kernel lays it out: each
// port's device link points into devices/, and each device's driver link into
// bus/drivers/, both relative. Removed with everything in it when the object goes.
class FakeSysfsTree {
 public:
  FakeSysfsTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bleconf-sysfs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + pattern);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "class" / "tty");
  }
  ~FakeSysfsTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FakeSysfsTree(const FakeSysfsTree&) = delete;
  FakeSysfsTree& operator=(const FakeSysfsTree&) = delete;

  std::string Root() const { return root_.string(); }

  // A tty with a device behind it; the device has a driver link unless driver is empty.
  void AddPort(const std::string& name, const std::string& driver) {
    const std::filesystem::path device = root_ / "devices" / name;
    std::filesystem::create_directories(device);
    AddTty(name);
    std::filesystem::create_directory_symlink("../../../devices/" + name,
                                              TtyFolder(name) / "device");
    if (driver.empty()) return;
    std::filesystem::create_directories(root_ / "bus" / "drivers" / driver);
    std::filesystem::create_directory_symlink("../../bus/drivers/" + driver, device / "driver");
  }

  // A tty with no device link (a virtual console, the console itself).
  void AddTty(const std::string& name) { std::filesystem::create_directories(TtyFolder(name)); }

  // Writes the tty's type file, as the kernel gives it for serial ports ("0\n" for none).
  void SetType(const std::string& name, const std::string& contents) {
    std::ofstream(TtyFolder(name) / "type") << contents;
  }

 private:
  std::filesystem::path TtyFolder(const std::string& name) const {
    return root_ / "class" / "tty" / name;
  }

  std::filesystem::path root_;
};
