/*
 * Builds a small sysfs below Root(): entries in class/tty whose device links lead to device
 * folders, which link on to their drivers. AddPort and AddUsbPort choose the device folder and
 * AddPortAt creates it; the USB attribute files come after that, since an ofstream creates no
 * folders. The links are relative, so they resolve inside the tree wherever its root lies.
 */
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

// The USB device's folder below the root: below its hubs, as "1-1.2.3" lies in
// usb1/1-1/1-1.2/1-1.2.3; or one of the port's own.
fs::path UsbDeviceFolder(const std::string& portName, const std::string& usbPath) {
  if (usbPath.empty()) return fs::path("devices") / ("usb-" + portName) / "1-1";
  const std::size_t dash = usbPath.find('-');
  fs::path folder =
      fs::path("devices") / "pci0000:00" / "0000:00:14.0" / ("usb" + usbPath.substr(0, dash));
  // Each dot ends the name of one level: "1-1.2.3" adds 1-1, then 1-1.2, and when no dot is left,
  // the whole 1-1.2.3.
  for (std::size_t end = usbPath.find('.', dash);; end = usbPath.find('.', end + 1)) {
    folder /= usbPath.substr(0, end);
    if (end == std::string::npos) break;
  }
  return folder;
}

}  // namespace

void FakeSysfsTree::AddPort(const std::string& name, const std::string& driver) {
  AddPortAt(name, fs::path("devices") / name, driver);
}

void FakeSysfsTree::AddUsbPort(const std::string& name, const std::string& driver,
                               const FakeUsbDevice& usb) {
  const fs::path usbDevice = UsbDeviceFolder(name, usb.usbPath);
  const std::string usbName = usbDevice.filename().string();
  // For usbName "1-1" and interface 0 this is 1-1/1-1:1.0. With two levels the port gets its own
  // folder below that, which also holds port_number.
  fs::path device = usbDevice / (usbName + ":1." + std::to_string(usb.interfaceNumber));
  if (usb.interfaceLevels == 2) device /= name;
  AddPortAt(name, device, driver);
  if (usb.interfaceLevels == 2) {
    std::ofstream(fs::path(Root()) / device / "port_number") << usb.portNumber << "\n";
  }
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
  // The way up depends on the device's depth: devices/ttyS0 has two parts, so its link starts with
  // "../../".
  fs::create_directory_symlink(UpToRoot(Depth(device)) + "bus/drivers/" + driver,
                               root / device / "driver");
}

void FakeSysfsTree::RemovePort(const std::string& name) {
  // remove_all deletes the device link without following it, so the device's folder and its driver
  // link stay.
  fs::remove_all(TtyFolder(name));
}

void FakeSysfsTree::AddTty(const std::string& name) {
  fs::create_directories(TtyFolder(name));
}

void FakeSysfsTree::SetType(const std::string& name, const std::string& contents) {
  // The port's folder must exist already, from AddTty or one of the AddPort methods. The contents
  // replace earlier ones and get no line feed added.
  std::ofstream(TtyFolder(name) / "type") << contents;
}

fs::path FakeSysfsTree::TtyFolder(const std::string& name) const {
  return fs::path(Root()) / "class" / "tty" / name;
}
