#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/port_details.h"
#include "platform/system_ports.h"

struct ListedPort {
  PortDetails details;
  std::string description;  // what the port's device is called, as the window derives it
};

// The ports the window lists (its scan's filter and order), or with `all` every serial port of
// the system. Throws ToolError when the port map cannot be read.
std::vector<ListedPort> ListPorts(const SystemPaths& paths, bool all);

// A --port argument made concrete.
struct ResolvedPort {
  std::string label;         // how output names it: the port name, or the path as given
  std::string devicePath;    // what is opened
  std::string serialNumber;  // the adapter's USB serial number, when the system shows one
};

// A port name as `list --all` shows it, or a path to a device that exists. Otherwise the
// message (UTF-8) why not.
std::variant<ResolvedPort, std::string> ResolvePort(const std::string& argument,
                                                    const SystemPaths& paths);
