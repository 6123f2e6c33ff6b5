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
};

// Every serial port of the system, in port-list order, read without opening any of them.
std::vector<PortDetails> ReadPortDetails(const SystemPaths& paths = {});
