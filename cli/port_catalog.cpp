/*
 * Lists the serial ports and turns a port argument into a device. ListPorts runs the window's scan
 * into an in-memory list and uses that to filter what ReadPortDetails finds, so the default
 * listing follows the window. ResolvePort looks a plain name up in the same details, while a
 * device path only has to exist.
 */
#include "cli/port_catalog.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "commands/command_lines.h"
#include "serial/port_discovery.h"

namespace {

// The window's port list control, as a list of entries.
class EntryList : public PortListControl {
 public:
  void Clear() override { entries.clear(); }
  void Add(const std::string& entry) override { entries.push_back(entry); }
  int Count() override { return static_cast<int>(entries.size()); }
  void SetSelected(int) override {}

  std::vector<std::string> entries;
};

std::string Description(const std::string& portName, PortsProvider& ports) {
  char buffer[512] = {};
  // A port without a friendly name gets an empty description and is still listed.
  if (!FindPortFriendlyName(buffer, sizeof buffer, portName.c_str(), ports)) return {};
  return TrimText(buffer);  // the window keeps the blank in front of "(port)"
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // The overload with an error code returns false instead of throwing when a path cannot be
  // examined, so such a port just does not match. Links are followed, so a symbolic link matches
  // the device it points to.
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

std::vector<ListedPort> ListPorts(const SystemPaths& paths, bool all, std::string& noDeviceLine) {
  const std::unique_ptr<PortsProvider> ports = MakeSystemPorts(paths);
  EntryList windowList;
  ScanComPorts(*ports, windowList,
               [&noDeviceLine](const std::string& line) { noDeviceLine = line; });
  std::vector<ListedPort> listed;
  for (PortDetails& details : ReadPortDetails(paths)) {
    // The search starts at the second entry, so the scan must have left at least one in the list.
    const bool shownByWindow = std::find(windowList.entries.begin() + 1, windowList.entries.end(),
                                         details.name) != windowList.entries.end();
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
      // The path as typed serves as both name and device; the matching port adds only its serial
      // number.
      return ResolvedPort{argument, argument, port.serialNumber};
    }
  }
  // An existing device that matches no listed port is still accepted, with an empty serial number.
  return ResolvedPort{argument, argument, ""};
}
