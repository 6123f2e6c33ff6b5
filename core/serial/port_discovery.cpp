#include "serial/port_discovery.h"

#include <cstddef>
#include <memory>

namespace {

// What the friendly name of a supported adapter holds in front of its port name.
constexpr std::string_view kUsbSerialMark = "USB Serial Por";

// The system's friendly-name buffer: a name fits with its terminating NUL.
constexpr std::size_t kFriendlyNameSize = 512;

// A text as the system's C text sees it: up to its first NUL.
std::string_view CText(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

PortScan ScanPorts(PortsProvider& ports) {
  const std::unique_ptr<PortMapReader> portMap = ports.OpenPortMap();
  PortScan scan;
  for (const std::string& valueName : portMap->ValueNames()) {
    std::string portName;
    try {
      portName = portMap->ReadPortName(valueName);
    } catch (const ToolError& failure) {
      scan.failure = failure;
      break;
    }
    const std::optional<std::string> friendlyName = FindPortFriendlyName(portName, ports);
    if (!friendlyName) continue;
    if (friendlyName->find(kUsbSerialMark) != std::string::npos) scan.usbPorts.push_back(portName);
    scan.deviceFound = true;
  }
  return scan;
}

std::optional<std::string> FindPortFriendlyName(std::string_view portName, PortsProvider& ports) {
  const std::optional<std::vector<PresentDevice>> devices = ports.PresentPortDevices();
  if (!devices) return std::nullopt;
  const std::string_view port = CText(portName);
  std::string_view held;  // what the buffer would hold: the last name that fitted
  for (const PresentDevice& device : *devices) {
    if (device.friendlyName && device.friendlyName->size() < kFriendlyNameSize) {
      held = CText(*device.friendlyName);
    }
    const std::size_t at = held.find(port);
    if (at == std::string_view::npos) continue;
    // The text ends in front of the byte before the port name ("USB Serial Port (COM5)"
    // keeps "USB Serial Port "); a name that starts with the port name keeps nothing.
    return std::string(held.substr(0, at == 0 ? 0 : at - 1));
  }
  return std::nullopt;
}
