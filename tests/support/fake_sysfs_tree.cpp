#include "tests/support/fake_sysfs_tree.h"

#include <cstddef>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

FakeSysfsTree::FakeSysfsTree() {
  fs::create_directories(fs::path(Root()) / "class" / "tty");
}

namespace {

// The way from a folder `depth` levels below the root back up to the root.
std::string UpToRoot(std::size_t depth) {
  std::string up;
  for (std::size_t level = 0; level < depth; ++level) up += "../";
  return up;
}

std::size_t Depth(const fs::path& relative) {
  return static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
}

}  // namespace

void FakeSysfsTree::AddPort(const std::string& name, const std::string& driver) {
  AddPortAt(name, fs::path("devices") / name, driver);
}

void FakeSysfsTree::AddUsbPort(const std::string& name, const std::string& driver,
                               const FakeUsbDevice& usb) {
  const fs::path usbDevice = fs::path("devices") / ("usb-" + name) / "1-1";
  fs::path device = usbDevice / "1-1:1.0";
  if (usb.interfaceLevels == 2) device /= name;
  AddPortAt(name, device, driver);
  const fs::path folder = fs::path(Root()) / usbDevice;
  std::ofstream(folder / "idVendor") << usb.vendorId << "\n";
  std::ofstream(folder / "idProduct") << usb.productId << "\n";
  if (!usb.serial.empty()) std::ofstream(folder / "serial") << usb.serial << "\n";
}

void FakeSysfsTree::AddPortAt(const std::string& name, const fs::path& device,
                              const std::string& driver) {
  const fs::path root = Root();
  fs::create_directories(root / device);
  AddTty(name);
  // class/tty/<name>/device lies three levels below the root.
  fs::create_directory_symlink(UpToRoot(3) + device.string(), TtyFolder(name) / "device");
  if (driver.empty()) return;
  fs::create_directories(root / "bus" / "drivers" / driver);
  fs::create_directory_symlink(UpToRoot(Depth(device)) + "bus/drivers/" + driver,
                               root / device / "driver");
}

void FakeSysfsTree::AddTty(const std::string& name) {
  fs::create_directories(TtyFolder(name));
}

void FakeSysfsTree::SetType(const std::string& name, const std::string& contents) {
  std::ofstream(TtyFolder(name) / "type") << contents;
}

fs::path FakeSysfsTree::TtyFolder(const std::string& name) const {
  return fs::path(Root()) / "class" / "tty" / name;
}
