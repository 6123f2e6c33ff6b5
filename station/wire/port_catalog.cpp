#include "station/wire/port_catalog.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "commands/command_lines.h"
#include "serial/port_discovery.h"

namespace {

std::string Description(const std::string& portName, PortsProvider& ports) {
  // The window keeps the blank in front of "(port)".
  return TrimText(FindPortFriendlyName(portName, ports).value_or(""));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

std::vector<ListedPort> ListPorts(const SystemPaths& paths, bool all) {
  const std::unique_ptr<PortsProvider> ports = MakeSystemPorts(paths);
  const PortScan scan = ScanPorts(*ports);
  if (scan.failure) throw *scan.failure;
  std::vector<ListedPort> listed;
  for (PortDetails& details : ReadPortDetails(paths)) {
    const bool shownByWindow =
        std::find(scan.usbPorts.begin(), scan.usbPorts.end(), details.name) != scan.usbPorts.end();
    if (!all && !shownByWindow) continue;
    std::string description = Description(details.name, *ports);
    listed.push_back({std::move(details), std::move(description)});
  }
  return listed;
}

std::variant<ResolvedPort, std::string> ResolvePort(const std::string& argument,
                                                    const SystemPaths& paths) {
  const std::vector<PortDetails> ports = ReadPortDetails(paths);
  if (!IsDevicePath(argument)) {
    for (const PortDetails& port : ports) {
      if (SamePortName(port.name, argument)) {
        return ResolvedPort{port.name, port.devicePath, port.serialNumber};
      }
    }
    return "unknown port '" + argument + "' (see bleconf-cli list --all, or give a device path)";
  }
  if (!DeviceExists(argument)) return "no device at '" + argument + "'";
  for (const PortDetails& port : ports) {
    if (port.devicePath == argument || SameFile(port.devicePath, argument)) {
      return ResolvedPort{argument, argument, port.serialNumber};
    }
  }
  return ResolvedPort{argument, argument, ""};
}
