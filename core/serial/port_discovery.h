#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports_provider.h"
#include "text/tool_error.h"

// What one scan of the system's serial ports found.
struct PortScan {
  // The ports whose device is a USB serial adapter of the supported kind (its friendly name
  // holds "USB Serial Por" in front of the port name), in port map order; a port the map
  // names twice is here twice.
  std::vector<std::string> usbPorts;
  // Whether a present device was found for any port name, listed or not.
  bool deviceFound = false;
  // Set when a port map entry could not be read: the scan stopped at that entry, and
  // usbPorts holds what was found before it.
  std::optional<ToolError> failure;
};

// Reads the port map and looks up each port's device in a fresh device list. Nothing is kept
// between scans; the port map is closed when this returns.
PortScan ScanPorts(PortsProvider& ports);

// The friendly name of the first present device whose name contains portName (up to its first
// NUL), cut in front of the byte before the port name: "USB Serial Port (COM5)" gives
// "USB Serial Port " for "COM5", and a name that starts with the port name gives the empty
// text. Nothing when no device matches or the device list cannot be had.
//
// Each name is read as into the system's 512-byte buffer: a device without a name, or with
// one that does not fit there with its NUL, leaves the text of the device before it (the empty
// text before the first) to be searched, so it adds no match of its own.
std::optional<std::string> FindPortFriendlyName(std::string_view portName, PortsProvider& ports);
