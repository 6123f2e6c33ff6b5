#pragma once

#include <string>
#include <vector>

#include "platform/system_ports.h"

// What the system tells about one serial port, for a listing; any field the system does not
// show is empty.
struct PortDetails {
  std::string name;          // the port name, as the port list shows it ("ttyUSB0")
  std::string devicePath;    // the device that is opened ("/dev/ttyUSB0")
  std::string driver;        // the adapter's driver ("ftdi_sio")
  std::string vendorId;      // USB vendor id, four hex digits
  std::string productId;     // USB product id, four hex digits
  std::string serialNumber;  // the USB device's serial number
  std::string byIdLink;      // the stable link to the device under <devices>/serial/by-id/
  // Where the adapter is plugged in, the same for the same physical USB port however the
  // system numbered the port this time; empty when the port is not on USB.
  // Linux: the kernel name of the port's USB interface, "<bus>-<port>[.<port>...]:<config>.
  // <interface>", as "1-1.2:1.0" (bus 1, port 2 of the hub on port 1, interface 0), followed
  // by "-port<N>" when the port is one of a USB serial driver's ports on that interface (N: its
  // port_number) -- the tail of the name /dev/serial/by-path gives it, "...-usb-0:1.2:1.0-port0",
  // with the bus number in place of the controller's PCI path.
  // Windows: the device's first location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(2)"),
  // the nearest one up the device tree when the port's own device has none, else its location
  // information ("Port_#0002.Hub_#0001").
  std::string usbLocation;
};

// Every serial port of the system, in port-list order, read without opening any of them.
std::vector<PortDetails> ReadPortDetails(const SystemPaths& paths = {});
