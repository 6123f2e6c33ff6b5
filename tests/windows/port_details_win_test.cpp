#include <windows.h>
// windows.h first: the device installation header builds on it.
#include <devguid.h>
#include <gtest/gtest.h>
#include <setupapi.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/port_details.h"
#include "station/wire/port_catalog.h"

// What a listing shows of the ports: the port map's names in port-list order, each with what
// its Ports device tells (USB ids from its hardware id), against entries and a device that the
// test adds (and removes again).

namespace {

constexpr char kSerialCommKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class PortMapEntry {
 public:
  PortMapEntry(const std::string& name, const std::string& port) : name_(name) {
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr, REG_OPTION_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                   static_cast<DWORD>(port.size() + 1));
  }
  ~PortMapEntry() {
    RegDeleteValueA(key_, name_.c_str());
    RegCloseKey(key_);
  }
  PortMapEntry(const PortMapEntry&) = delete;
  PortMapEntry& operator=(const PortMapEntry&) = delete;

 private:
  std::string name_;
  HKEY key_ = nullptr;
};

// A present Ports device with a friendly name and a hardware id, as a USB adapter's driver
// makes one; removed at the end.
class UsbPortsDevice {
 public:
  UsbPortsDevice(const std::string& friendlyName, const std::string& hardwareId,
                 const std::string& locationInformation = "")
      : set_(SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr)) {
    device_.cbSize = sizeof device_;
    created_ = SetupDiCreateDeviceInfoA(set_, "PORTS", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                        DICD_GENERATE_ID, &device_) &&
               SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr);
    const std::string ids = hardwareId + std::string(2, '\0');  // a list of texts
    made_ = created_ &&
            SetupDiSetDeviceRegistryPropertyA(set_, &device_, SPDRP_FRIENDLYNAME,
                                              reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                                              static_cast<DWORD>(friendlyName.size() + 1)) &&
            SetupDiSetDeviceRegistryPropertyA(set_, &device_, SPDRP_HARDWAREID,
                                              reinterpret_cast<const BYTE*>(ids.data()),
                                              static_cast<DWORD>(ids.size())) &&
            (locationInformation.empty() ||
             SetupDiSetDeviceRegistryPropertyA(
                 set_, &device_, SPDRP_LOCATION_INFORMATION,
                 reinterpret_cast<const BYTE*>(locationInformation.c_str()),
                 static_cast<DWORD>(locationInformation.size() + 1)));
  }
  ~UsbPortsDevice() {
    if (created_) SetupDiRemoveDevice(set_, &device_);
    SetupDiDestroyDeviceInfoList(set_);
  }
  UsbPortsDevice(const UsbPortsDevice&) = delete;
  UsbPortsDevice& operator=(const UsbPortsDevice&) = delete;

  bool made() const { return made_; }

 private:
  HDEVINFO set_;
  SP_DEVINFO_DATA device_{};
  bool created_ = false;
  bool made_ = false;
};

const PortDetails* Find(const std::vector<PortDetails>& ports, const std::string& name) {
  for (const PortDetails& port : ports) {
    if (port.name == name) return &port;
  }
  return nullptr;
}

TEST(WindowsPortDetails, PortMapNamesWithWhatTheirDevicesTell) {
  PortMapEntry adapter("\\Device\\BleconfAdapter", "COM81");
  PortMapEntry plain("\\Device\\BleconfPlain", "COM9");
  UsbPortsDevice device("USB Serial Port (COM81)", "USB\\VID_0403&PID_6001&REV_0600");
  ASSERT_TRUE(device.made());

  const std::vector<PortDetails> ports = ReadPortDetails();
  const PortDetails* com81 = Find(ports, "COM81");
  const PortDetails* com9 = Find(ports, "COM9");
  ASSERT_NE(com81, nullptr);
  ASSERT_NE(com9, nullptr);
  EXPECT_LT(com9, com81);  // COM9 before COM81: the number compared as a number
  EXPECT_EQ(com81->devicePath, "\\\\.\\COM81");
  EXPECT_EQ(com81->vendorId, "0403");
  EXPECT_EQ(com81->productId, "6001");
  EXPECT_EQ(com81->serialNumber, "");  // not a device of the USB bus itself
  EXPECT_EQ(com81->byIdLink, "");
  EXPECT_EQ(com9->devicePath, "\\\\.\\COM9");
  EXPECT_EQ(com9->vendorId, "");      // no device owns it
  EXPECT_EQ(com81->usbLocation, "");  // the device tells no location
}

// A device without location paths (as a driver's own bus gives its port devices under Wine)
// is located by its location information, but only when it is a USB one; a slot finds the
// port plugged in there by that location in any case, and by name as --port does.
TEST(WindowsPortDetails, UsbLocationFindsThePortPluggedInThere) {
  PortMapEntry adapter("\\Device\\BleconfLocated", "COM83");
  PortMapEntry board("\\Device\\BleconfBoard", "COM84");
  UsbPortsDevice usb("USB Serial Port (COM83)", "USB\\VID_0403&PID_6001&REV_0600",
                     "Port_#0002.Hub_#0001");
  UsbPortsDevice onBoard("Communications Port (COM84)", "ACPI\\PNP0501", "Port_#0003.Hub_#0001");
  ASSERT_TRUE(usb.made());
  ASSERT_TRUE(onBoard.made());

  const std::vector<PortDetails> ports = ReadPortDetails();
  const PortDetails* com83 = Find(ports, "COM83");
  const PortDetails* com84 = Find(ports, "COM84");
  ASSERT_NE(com83, nullptr);
  ASSERT_NE(com84, nullptr);
  EXPECT_EQ(com83->usbLocation, "Port_#0002.Hub_#0001");
  EXPECT_EQ(com84->usbLocation, "");  // not a USB device

  const struct {
    std::string text;
    std::string port;  // empty: refused
  } cases[] = {
      {"usb:Port_#0002.Hub_#0001", "COM83"},
      {"USB:port_#0002.hub_#0001", "COM83"},
      {"com83", "COM83"},
      {"COM84", "COM84"},
      {"usb:Port_#0003.Hub_#0001", ""},
      {"usb:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(2)", ""},
      {"usb:", ""},
      {"COM99", ""},
  };
  for (const auto& c : cases) {
    const auto found = FindSlotPort(c.text, ports);
    if (c.port.empty()) {
      EXPECT_TRUE(std::holds_alternative<std::string>(found)) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ResolvedPort>(found))
        << c.text << ": " << std::get<std::string>(found);
    EXPECT_EQ(std::get<ResolvedPort>(found).label, c.port) << c.text;
    EXPECT_EQ(std::get<ResolvedPort>(found).devicePath, "\\\\.\\" + c.port) << c.text;
  }
}

}  // namespace
