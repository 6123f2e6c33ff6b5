#include <windows.h>
// windows.h first: the device installation headers build on it.
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/port_details.h"
#include "platform/serial_device.h"

// The serial ports of a Windows system for a listing: every port name of the port map
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), and for each the present Ports device
// that owns it: the port name in the device's own key (PortName), else the "(COMn)" at the end
// of its friendly name. From that device: its driver's service name, the USB vendor and product
// id of its hardware id, and the serial number that ends the instance id of the USB device it
// hangs from (Windows makes up an id with '&' in it when the device has no serial number), and
// where it is plugged in: the first of its location paths, or of the nearest device above it
// that has some (an adapter whose driver makes a bus of its own gives its port device none),
// kept only when the path runs through USB; without any, the device's location information
// when its ids are USB ones.

namespace {

constexpr char kSerialCommKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string TextOf(const std::vector<char>& data) {
  std::string text(data.data(), data.size());
  return text.substr(0, text.find('\0'));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> PortMapNames() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return names;
  }
  char valueName[256];
  std::vector<char> data(256);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = sizeof valueName;
    DWORD size = static_cast<DWORD>(data.size() - 1);
    DWORD type = REG_NONE;
    const LONG status = RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    data[size] = '\0';
    const std::string name = TextOf(data);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  RegCloseKey(key);
  return names;
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::vector<char> data(4096, '\0');
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr,
                                         reinterpret_cast<BYTE*>(data.data()),
                                         static_cast<DWORD>(data.size() - 2), nullptr)) {
    return {};
  }
  return TextOf(data);  // of a list of texts: the first
}

std::string PortNameOfDevice(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key != INVALID_HANDLE_VALUE) {
    std::vector<char> data(256, '\0');
    DWORD size = static_cast<DWORD>(data.size() - 1);
    DWORD type = REG_NONE;
    const LONG status = RegQueryValueExA(key, "PortName", nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && type == REG_SZ && data[0] != '\0') return TextOf(data);
  }
  const std::string friendly = Property(set, device, SPDRP_FRIENDLYNAME);
  const std::size_t open = friendly.rfind('(');
  if (open == std::string::npos || friendly.empty() || friendly.back() != ')') return {};
  return friendly.substr(open + 1, friendly.size() - open - 2);
}

// The four hex digits after `tag` ("VID_") in a hardware or instance id; empty when absent.
std::string HexAfter(const std::string& id, const std::string& tag) {
  const std::size_t at = Upper(id).find(tag);
  if (at == std::string::npos || at + tag.size() + 4 > id.size()) return {};
  std::string digits = id.substr(at + tag.size(), 4);
  for (char& c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits;
}

std::string InstanceId(DEVINST instance) {
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDA(instance, id, sizeof id, 0) != CR_SUCCESS) return {};
  return id;
}

// The serial number of the USB device the port's device is, or hangs from: the last part of
// the first "USB\VID_..." instance id on the way up, when Windows did not make it up.
std::string UsbSerialNumber(DEVINST instance) {
  for (int level = 0; level < 4; ++level) {
    const std::string id = InstanceId(instance);
    if (Upper(id).rfind("USB\\VID_", 0) == 0) {
      const std::size_t slash = id.rfind('\\');
      const std::string last = slash == std::string::npos ? std::string() : id.substr(slash + 1);
      return last.find('&') == std::string::npos ? last : std::string();
    }
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS) return {};
    instance = parent;
  }
  return {};
}

// The first text of a device node's property (CM_DRP_...); empty when it has none.
std::string NodeProperty(DEVINST instance, ULONG property) {
  std::vector<char> data(4096, '\0');
  ULONG size = static_cast<ULONG>(data.size() - 2);
  if (CM_Get_DevNode_Registry_PropertyA(instance, property, nullptr, data.data(), &size, 0) !=
      CR_SUCCESS) {
    return {};
  }
  return TextOf(data);
}

// A location path through a USB host controller: "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)".
bool ThroughUsb(const std::string& locationPath) {
  const std::string path = Upper(locationPath);
  return path.find("USBROOT(") != std::string::npos || path.find("#USB(") != std::string::npos;
}

std::string UsbLocation(HDEVINFO set, SP_DEVINFO_DATA& device, bool usbIds) {
  std::string path = Property(set, device, SPDRP_LOCATION_PATHS);
  DEVINST instance = device.DevInst;
  for (int level = 0; path.empty() && level < 4; ++level) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS) break;
    instance = parent;
    path = NodeProperty(instance, CM_DRP_LOCATION_PATHS);
  }
  if (!path.empty()) return ThroughUsb(path) ? path : std::string();
  return usbIds ? Property(set, device, SPDRP_LOCATION_INFORMATION) : std::string();
}

void ReadDevice(HDEVINFO set, SP_DEVINFO_DATA& device, PortDetails& details) {
  details.driver = Property(set, device, SPDRP_SERVICE);
  const std::string hardwareId = Property(set, device, SPDRP_HARDWAREID);
  details.vendorId = HexAfter(hardwareId, "VID_");
  details.productId = HexAfter(hardwareId, "PID_");
  if (details.vendorId.empty()) {  // a driver of its own bus ("FTDIBUS\VID_0403+PID_6001...")
    const std::string id = InstanceId(device.DevInst);
    details.vendorId = HexAfter(id, "VID_");
    details.productId = HexAfter(id, "PID_");
  }
  details.serialNumber = UsbSerialNumber(device.DevInst);
  details.usbLocation = UsbLocation(set, device, !details.vendorId.empty());
}

// "COM2" before "COM10": the name's trailing number compared as a number.
bool ListedBefore(const PortDetails& a, const PortDetails& b) {
  const auto split = [](const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string number = name.substr(digits);
    return std::make_pair(Upper(name.substr(0, digits)),
                          number.empty() ? -1L : std::strtol(number.c_str(), nullptr, 10));
  };
  return split(a.name) < split(b.name);
}

}  // namespace

std::vector<PortDetails> ReadPortDetails(const SystemPaths&) {
  std::vector<PortDetails> ports;
  for (const std::string& name : PortMapNames()) {
    PortDetails details;
    details.name = name;
    details.devicePath = SystemDeviceFolder() + name;
    ports.push_back(std::move(details));
  }
  const HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set != INVALID_HANDLE_VALUE) {
    for (DWORD index = 0;; ++index) {
      SP_DEVINFO_DATA device{};
      device.cbSize = sizeof device;
      if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
      const std::string name = Upper(PortNameOfDevice(set, device));
      for (PortDetails& details : ports) {
        if (Upper(details.name) == name && details.driver.empty()) ReadDevice(set, device, details);
      }
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  std::stable_sort(ports.begin(), ports.end(), ListedBefore);
  return ports;
}
