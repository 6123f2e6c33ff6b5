#include <windows.h>
// windows.h first: the device installation header builds on it.
#include <devguid.h>
#include <setupapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports_provider.h"
#include "platform/system_ports.h"
#include "text/tool_error.h"

// The serial ports of a Windows system: the port map is the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (value name: the entry, string data: the
// port name), the devices are the present devices of the Ports setup class with their
// friendly names, both in the system's own order and read afresh on every call.

namespace {

constexpr char kSerialCommKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Room for one friendly name; a longer one counts as unreadable, which the scan's own
// 512-byte rule would refuse anyway.
constexpr DWORD kFriendlyNameRoom = 4096;

// The text held in registry or device data: up to its first NUL.
std::string TextOf(const std::vector<char>& data) {
  std::string text(data.data(), data.size());
  return text.substr(0, text.find('\0'));
}

// The port map key, open for reading only; an absent or unreadable key has no entries.
class RegistryPortMap : public PortMapReader {
 public:
  RegistryPortMap() {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~RegistryPortMap() override {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryPortMap(const RegistryPortMap&) = delete;
  RegistryPortMap& operator=(const RegistryPortMap&) = delete;

  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    if (key_ == nullptr) return names;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return names;
    }
    std::vector<char> name(longest + 1);
    for (DWORD index = 0; index < count; ++index) {
      DWORD length = static_cast<DWORD>(name.size());
      if (RegEnumValueA(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.emplace_back(name.data(), length);
    }
    return names;
  }

  // Asks for the data's size first: none or nothing (size 0, whatever the type, or a value
  // that is gone) is the empty text; then reads the data, which must be a string type.
  std::string ReadPortName(const std::string& valueName) override {
    if (key_ == nullptr) return {};
    DWORD size = 0;
    if (RegQueryValueExA(key_, valueName.c_str(), nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0) {
      return {};
    }
    std::vector<char> data(size);
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key_, valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
      throw ToolError("Failed to get data for '" + valueName + "'");
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      throw ToolError("Invalid data type for '" + valueName + "'");
    }
    data.resize(size);
    return TextOf(data);
  }

 private:
  HKEY key_ = nullptr;
};

// A device information set, destroyed when it goes out of scope.
class DeviceSet {
 public:
  DeviceSet() : set_(SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT)) {}
  ~DeviceSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;

  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

class WindowsPorts : public PortsProvider {
 public:
  std::unique_ptr<PortMapReader> OpenPortMap() override {
    return std::make_unique<RegistryPortMap>();
  }

  // Each device in enumeration order, until the first index that has none.
  std::optional<std::vector<PresentDevice>> PresentPortDevices() override {
    const DeviceSet set;
    if (!set.valid()) return std::nullopt;
    std::vector<PresentDevice> devices;
    for (DWORD index = 0;; ++index) {
      SP_DEVINFO_DATA device{};
      device.cbSize = sizeof device;
      if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
      devices.push_back({FriendlyName(set.get(), device)});
    }
    return devices;
  }

 private:
  static std::optional<std::string> FriendlyName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::vector<char> name(kFriendlyNameRoom, '\0');
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(name.data()), kFriendlyNameRoom,
                                           nullptr)) {
      return std::nullopt;
    }
    return TextOf(name);
  }
};

}  // namespace

std::unique_ptr<PortsProvider> MakeSystemPorts(const SystemPaths&) {
  return std::make_unique<WindowsPorts>();
}
