#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

// The USB device above an adapter's port, as sysfs shows it.
struct FakeUsbDevice {
  std::string vendorId;   // idVendor, four hex digits
  std::string productId;  // idProduct
  std::string serial;     // empty: the device has no serial file
  // 1 when the tty's device is the USB interface itself (cdc_acm), 2 when it is a port below
  // the interface (ftdi_sio).
  int interfaceLevels = 2;
  // Where the device is plugged in: its kernel name ("1-1.2": bus 1, port 2 of the hub on
  // port 1), laid out as the kernel does below a host controller's root hub
  // (devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/). Ports given the same place share the
  // USB device. Empty: a folder of the port's own (devices/usb-<name>/1-1).
  std::string usbPath = {};
  int interfaceNumber = 0;  // the interface's number: 1-1.2:1.<interfaceNumber>
  int portNumber = 0;       // port_number of a port below the interface (interfaceLevels 2)
};

// A throwaway sysfs root in a temporary folder, laid out as the kernel lays it out: each
// port's device link points into devices/, and each device's driver link into
// bus/drivers/, both relative. Removed with everything in it when the object goes.
class FakeSysfsTree {
 public:
  FakeSysfsTree();

  std::string Root() const { return folder_.Path(); }

  // A tty with a device behind it; the device has a driver link unless driver is empty.
  void AddPort(const std::string& name, const std::string& driver);
  // A port of a USB adapter that the tool lists: its driver is ftdi_sio.
  void AddFtdiPort(const std::string& name) { AddPort(name, "ftdi_sio"); }

  // A port of a USB adapter: its device is the USB interface (or a port below it) of a USB
  // device that holds idVendor, idProduct and serial.
  void AddUsbPort(const std::string& name, const std::string& driver, const FakeUsbDevice& usb);

  // The port's tty goes, as when its adapter is unplugged; the devices above it stay.
  void RemovePort(const std::string& name);

  // A tty with no device link (a virtual console, the console itself).
  void AddTty(const std::string& name);

  // Writes the tty's type file, as the kernel gives it for serial ports ("0\n" for none).
  void SetType(const std::string& name, const std::string& contents);

 private:
  std::filesystem::path TtyFolder(const std::string& name) const;
  // A tty whose device is the folder `device` (relative to the root), with its driver link
  // unless driver is empty.
  void AddPortAt(const std::string& name, const std::filesystem::path& device,
                 const std::string& driver);

  TempFolder folder_;
};
