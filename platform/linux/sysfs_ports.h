#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports_provider.h"
#include "platform/system_ports.h"

// The serial ports of a Linux system, read from sysfs without opening any device.
// A port is an entry N of <root>/class/tty with a device link, except a ttyS* placeholder
// whose type reads 0. The port map names each port N under the entry name N; the device
// list holds "<description> (N)" per port, the description chosen by the port's driver.
// Both lists are ordered by name, a trailing number compared as a number, and are read
// afresh on every call.
class SysfsPorts : public PortsProvider {
 public:
  explicit SysfsPorts(std::string root = "/sys");

  std::unique_ptr<PortMapReader> OpenPortMap() override;
  std::optional<std::vector<PresentDevice>> PresentPortDevices() override;

 private:
  std::string root_;
};
