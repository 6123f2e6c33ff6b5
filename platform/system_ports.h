#pragma once

#include <memory>
#include <string>

#include "platform/ports_provider.h"
#include "platform/serial_device.h"

// Where this system's serial ports are found. The defaults are the real system's; tests point
// them at a tree and a folder of devices of their own. A system without sysfs ignores both.
struct SystemPaths {
  std::string sysfsRoot = "/sys";
  std::string deviceFolder = SystemDeviceFolder();
};

// This system's port map and list of present port devices.
std::unique_ptr<PortsProvider> MakeSystemPorts(const SystemPaths& paths = {});
