#include "cli/port_catalog.h"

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

std::vector<ListedPort> ListPorts(const SystemPaths& paths, bool all, std::string& noDeviceLine) {
  const std::unique_ptr<PortsProvider> ports = MakeSystemPorts(paths);
  const PortScan scan = ScanPorts(*ports);
  if (scan.failure) throw *scan.failure;
  if (!scan.deviceFound) noDeviceLine = kNoDeviceLine;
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
  if (argument.find('/') == std::string::npos) {
    for (const PortDetails& port : ports) {
      if (port.name == argument) return ResolvedPort{port.name, port.devicePath, port.serialNumber};
    }
    return "unknown port '" + argument + "' (see bleconf-cli list --all, or give a device path)";
  }
  std::error_code error;
  if (!std::filesystem::exists(argument, error)) return "no device at '" + argument + "'";
  for (const PortDetails& port : ports) {
    if (SameFile(port.devicePath, argument)) {
      return ResolvedPort{argument, argument, port.serialNumber};
    }
  }
  return ResolvedPort{argument, argument, ""};
}
