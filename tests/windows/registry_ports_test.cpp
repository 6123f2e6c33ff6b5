/*
 * Runs the real port map reader, device list and port scan against the live registry and device
 * manager. Each test first plants what it needs through objects whose destructors take it away
 * again, then reads it back through MakeSystemPorts. Those objects must outlive the reads. The
 * machine may have ports of its own, so tests look for their entries among the results and never
 * compare whole lists. Writing here needs administrator rights.
 */
#include <windows.h>
// windows.h first: the device installation header builds on it.
#include <devguid.h>
#include <gtest/gtest.h>
#include <setupapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_ports.h"
#include "serial/port_discovery.h"
#include "tests/windows/ports_device.h"
#include "text/tool_error.h"

// The system's port map and device list as the scan reads them, against values and a device
// that the tests add to the registry and the device manager (and remove again).

namespace {

constexpr char kSerialCommKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Values added to the port map for one test, removed again at its end.
class PortMapValues {
 public:
  PortMapValues() {
    // Opens the key if it exists. Otherwise it is created volatile, so it does not survive a
    // restart; the destructor removes values but leaves the key.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  ~PortMapValues() {
    for (const std::string& name : names_) RegDeleteValueA(key_, name.c_str());
    RegCloseKey(key_);
  }
  PortMapValues(const PortMapValues&) = delete;
  PortMapValues& operator=(const PortMapValues&) = delete;

  // Writes the data byte for byte, so a caller who wants a closing NUL must count it in. A failed
  // ASSERT here leaves only this method, and the test goes on.
  void Set(const std::string& name, DWORD type, const std::string& data) {
    // Noted before the write, so the destructor tries to delete it whatever the outcome.
    names_.push_back(name);
    ASSERT_EQ(
        RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
  std::vector<std::string> names_;
};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(RegistryPortMap, ListsValueNamesAndReadsStringData) {
  PortMapValues values;
  // The explicit length keeps the NUL, at which a plain literal would end: five letters and the
  // NUL make 6.
  values.Set("\\Device\\BleconfPlain", REG_SZ, std::string("COM77\0", 6));
  values.Set("\\Device\\BleconfExpand", REG_EXPAND_SZ, std::string("%WINDIR%COM78\0", 14));
  // 11 bytes: COM79, a NUL, junk and a last NUL. Reading must stop at the first NUL, not at the
  // stored size.
  values.Set("\\Device\\BleconfCutAtNul", REG_SZ, std::string("COM79\0junk\0", 11));
  values.Set("\\Device\\BleconfEmptyDword", REG_DWORD, "");
  const std::unique_ptr<PortMapReader> map = MakeSystemPorts()->OpenPortMap();
  const std::vector<std::string> names = map->ValueNames();
  for (const char* name : {"\\Device\\BleconfPlain", "\\Device\\BleconfExpand",
                           "\\Device\\BleconfCutAtNul", "\\Device\\BleconfEmptyDword"}) {
    EXPECT_TRUE(Contains(names, name)) << name;
  }
  EXPECT_EQ(map->ReadPortName("\\Device\\BleconfPlain"), "COM77");
  EXPECT_EQ(map->ReadPortName("\\Device\\BleconfExpand"), "%WINDIR%COM78");  // not expanded
  EXPECT_EQ(map->ReadPortName("\\Device\\BleconfCutAtNul"), "COM79");
  EXPECT_EQ(map->ReadPortName("\\Device\\BleconfEmptyDword"), "");  // size 0: any type
  // A missing value reads as empty and is no error.
  EXPECT_EQ(map->ReadPortName("\\Device\\BleconfMissing"), "");
}

TEST(RegistryPortMap, DataOfAnotherTypeIsAnError) {
  PortMapValues values;
  // Four bytes, a full DWORD: unlike the empty one above, it has data whose type matters.
  values.Set("\\Device\\BleconfDword", REG_DWORD, std::string("\x05\0\0\0", 4));
  const std::unique_ptr<PortMapReader> map = MakeSystemPorts()->OpenPortMap();
  try {
    map->ReadPortName("\\Device\\BleconfDword");
    // Reached only if no exception came; one of another type fails the test too.
    FAIL() << "no error";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.Message(), "Invalid data type for '\\Device\\BleconfDword'");
  }
}

TEST(PresentPortDevices, GivesTheFriendlyNameOfARegisteredAdapter) {
  // Kept as a named object because its destructor removes the device, which must be present during
  // the query.
  const PortsDevice adapter("USB Serial Port (COM77)");
  ASSERT_TRUE(adapter.made());
  const std::optional<std::vector<PresentDevice>> devices = MakeSystemPorts()->PresentPortDevices();
  // Stops the test before an empty optional is dereferenced below.
  ASSERT_TRUE(devices.has_value());
  std::vector<std::string> names;
  // A device without a friendly name adds an empty string, which cannot match.
  for (const PresentDevice& device : *devices) names.push_back(device.friendlyName.value_or(""));
  EXPECT_TRUE(Contains(names, "USB Serial Port (COM77)"));
}

TEST(ScanPorts, FindsTheRegisteredAdapter) {
  PortMapValues values;
  // The scan gets both halves of an adapter: the port in the port map and a device whose friendly
  // name carries the same COM77.
  values.Set("\\Device\\BleconfAdapter", REG_SZ, std::string("COM77\0", 6));
  const PortsDevice adapter("USB Serial Port (COM77)");
  ASSERT_TRUE(adapter.made());
  const std::unique_ptr<PortsProvider> ports = MakeSystemPorts();
  const PortScan scan = ScanPorts(*ports);
  EXPECT_FALSE(scan.failure.has_value());
  EXPECT_TRUE(Contains(scan.usbPorts, "COM77"));
  EXPECT_TRUE(scan.deviceFound);
  // The bracketed port is cut off, but the space before it stays.
  EXPECT_EQ(FindPortFriendlyName("COM77", *ports), "USB Serial Port ");
}

}  // namespace
