#include "serial/port_discovery.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// 检测不到设备，请确认已安装USB驱动并已插入设备
constexpr char kNoDeviceLine[] =
    "\xbc\xec\xb2\xe2\xb2\xbb\xb5\xbd\xc9\xe8\xb1\xb8\xa3\xac\xc7\xeb\xc8\xb7\xc8\xcf\xd2\xd1"
    "\xb0\xb2\xd7\xb0\x55\x53\x42\xc7\xfd\xb6\xaf\xb2\xa2\xd2\xd1\xb2\xe5\xc8\xeb\xc9\xe8\xb1\xb8";

// What the friendly name of a supported adapter holds in front of its port name.
constexpr std::string_view kUsbSerialMark = "USB Serial Por";

constexpr int32_t kFriendlyNameSize = 512;

// The text held in a buffer: up to its first NUL, never past its end.
std::string_view BufferText(const char* buffer, int32_t size) {
  return std::string_view(buffer, strnlen(buffer, static_cast<size_t>(size)));
}

// Copies the friendly name with its NUL when it fits; otherwise leaves the buffer as it is.
void ReadFriendlyName(const PresentDevice& device, char* buffer, int32_t size) {
  if (!device.friendlyName) return;
  const std::string& name = *device.friendlyName;
  if (name.size() + 1 > static_cast<size_t>(size)) return;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
}

// Appends every port whose device is a supported USB adapter; returns how many port names
// were matched to a present device. The port map is closed when this returns or throws.
int32_t AddUsbPorts(PortsProvider& ports, PortListControl& list) {
  const std::unique_ptr<PortMapReader> portMap = ports.OpenPortMap();
  const std::vector<std::string> valueNames = portMap->ValueNames();
  list.Clear();
  list.Add(std::string(kRefreshEntry));

  int32_t found = 0;
  char friendlyName[kFriendlyNameSize];
  for (const std::string& valueName : valueNames) {
    const std::string portName = portMap->ReadPortName(valueName);
    std::memset(friendlyName, 0, sizeof friendlyName);
    if (!FindPortFriendlyName(friendlyName, kFriendlyNameSize, portName.c_str(), ports)) continue;
    if (BufferText(friendlyName, kFriendlyNameSize).find(kUsbSerialMark) !=
        std::string_view::npos) {
      list.Add(portName);
    }
    ++found;
  }
  return found;
}

}  // namespace

void ScanComPorts(PortsProvider& ports, PortListControl& list,
                  const std::function<void(const std::string&)>& AddLog) {
  if (AddUsbPorts(ports, list) == 0) {
    AddLog(kNoDeviceLine);
    return;
  }
  list.SetSelected(list.Count() - 1);
}

bool FindPortFriendlyName(char* buffer, int32_t size, const char* portName, PortsProvider& ports) {
  if (size <= 0) return false;  // no room even for the NUL of the empty text
  const std::optional<std::vector<PresentDevice>> devices = ports.PresentPortDevices();
  if (!devices) return false;
  for (const PresentDevice& device : *devices) {
    ReadFriendlyName(device, buffer, size);
    const size_t at = BufferText(buffer, size).find(portName);
    if (at == std::string_view::npos) continue;
    // The text ends in front of the byte before the port name ("USB Serial Port (COM5)"
    // keeps "USB Serial Port "); a name that starts with the port name keeps nothing.
    buffer[at == 0 ? 0 : at - 1] = '\0';
    return true;
  }
  return false;
}
