#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/linux/sysfs_ports.h"
#include "platform/port_details.h"

namespace fs = std::filesystem;

namespace {

// The first line of a small attribute file; empty when it cannot be read.
std::string Attribute(const fs::path& file) {
  std::string value;
  std::getline(std::ifstream(file), value);
  return value;
}

std::string LinkBasename(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

// The USB location of a tty whose device is `ttyDevice`, when `interface` is the USB interface
// it belongs to: the interface's kernel name, with "-port<N>" for a port below the interface
// (a USB serial driver's port, which may share its interface with other ports).
std::string UsbLocation(const fs::path& interface, const fs::path& ttyDevice) {
  const std::string name = interface.filename().string();
  if (name.find(':') == std::string::npos) return {};  // not an interface ("1-1.2:1.0")
  if (ttyDevice == interface) return name;
  const std::string port = Attribute(ttyDevice / "port_number");
  const bool number = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
  return number ? name + "-port" + port : name;
}

// The USB device a tty's device belongs to: the nearest folder above it with an idVendor
// (the tty's device is the USB interface, or a port below it); the folder below that one on
// the way is the interface, which tells where the adapter is plugged in.
void ReadUsbIdentity(const fs::path& ttyDevice, PortDetails& details) {
  std::error_code error;
  const fs::path device = fs::canonical(ttyDevice, error);
  if (error) return;
  fs::path folder = device;
  fs::path below;
  for (int level = 0; level < 4 && folder.has_relative_path(); ++level) {
    if (fs::exists(folder / "idVendor", error)) {
      details.vendorId = Attribute(folder / "idVendor");
      details.productId = Attribute(folder / "idProduct");
      details.serialNumber = Attribute(folder / "serial");
      if (!below.empty()) details.usbLocation = UsbLocation(below, device);
      return;
    }
    below = folder;
    folder = folder.parent_path();
  }
}

// The entry of <devices>/serial/by-id that leads to the device, if any.
std::string ByIdLink(const fs::path& byIdFolder, const fs::path& device) {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(device, error);
  if (error) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(byIdFolder, error)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    if (linkError) continue;
    const fs::path resolved = fs::weakly_canonical(byIdFolder / target, linkError);
    if (!linkError && resolved == wanted) return entry.path().string();
  }
  return {};
}

}  // namespace

std::vector<PortDetails> ReadPortDetails(const SystemPaths& paths) {
  const fs::path tty = fs::path(paths.sysfsRoot) / "class" / "tty";
  const fs::path byId = fs::path(paths.deviceFolder) / "serial" / "by-id";
  std::vector<PortDetails> ports;
  for (const std::string& name : SysfsPorts(paths.sysfsRoot).OpenPortMap()->ValueNames()) {
    PortDetails details;
    details.name = name;
    details.devicePath = (fs::path(paths.deviceFolder) / name).string();
    details.driver = LinkBasename(tty / name / "device" / "driver");
    ReadUsbIdentity(tty / name / "device", details);
    details.byIdLink = ByIdLink(byId, details.devicePath);
    ports.push_back(std::move(details));
  }
  return ports;
}
