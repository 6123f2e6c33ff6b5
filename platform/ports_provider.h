#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The two lists the port scan reads from the system: the serial port map (entry names and
// the port name each holds) and the present devices of the Ports class with their friendly
// names, each in the system's own order.

class PortMapReader {
 public:
  virtual ~PortMapReader() = default;
  // The entry names, in enumeration order. Empty when the map is absent or unreadable.
  virtual std::vector<std::string> ValueNames() = 0;
  // The port name an entry holds; empty when the entry has no data or no longer exists.
  // Throws ToolError ("Invalid data type for '%s'", "Failed to get data for '%s'").
  virtual std::string ReadPortName(const std::string& valueName) = 0;
};

struct PresentDevice {
  // Nothing when the device has no friendly name.
  std::optional<std::string> friendlyName;
};

class PortsProvider {
 public:
  virtual ~PortsProvider() = default;
  // Opens the port map for reading; an absent map gives a reader with no entries.
  virtual std::unique_ptr<PortMapReader> OpenPortMap() = 0;
  // A fresh list of the present Ports-class devices, or nothing when none can be had.
  virtual std::optional<std::vector<PresentDevice>> PresentPortDevices() = 0;
};
