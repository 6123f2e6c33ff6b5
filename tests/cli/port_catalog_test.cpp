#include "cli/port_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/fake_sysfs_tree.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A sysfs tree and a device folder, as the kernel and udev lay them out: a node per port
// and, for some adapters, a link in serial/by-id.
class FakeSystem {
 public:
  FakeSystem() { fs::create_directories(fs::path(dev_.Path()) / "serial" / "by-id"); }

  SystemPaths Paths() const { return {sysfs_.Root(), dev_.Path() + "/"}; }
  std::string Dev(const std::string& name) const { return dev_.File(name); }

  void AddUsbPort(const std::string& name, const std::string& driver, const FakeUsbDevice& usb,
                  const std::string& byId) {
    sysfs_.AddUsbPort(name, driver, usb);
    AddNode(name, byId);
  }

  // A platform serial port (no USB device above it) with a UART behind it.
  void AddPlainPort(const std::string& name, const std::string& driver) {
    sysfs_.AddPort(name, driver);
    sysfs_.SetType(name, "4\n");
    AddNode(name, "");
  }

 private:
  void AddNode(const std::string& name, const std::string& byId) {
    std::ofstream(Dev(name)) << "";
    if (!byId.empty()) fs::create_symlink("../../" + name, Dev("serial/by-id/" + byId));
  }

  FakeSysfsTree sysfs_;
  TempFolder dev_;
};

class PortCatalogTest : public testing::Test {
 protected:
  PortCatalogTest() {
    system.AddUsbPort("ttyUSB10", "ftdi_sio", {"0403", "6001", "A10K5Z", 2},
                      "usb-FTDI_FT232R_USB_UART_A10K5Z-if00-port0");
    system.AddUsbPort("ttyUSB2", "ftdi_sio", {"0403", "6015", "", 2}, "");
    system.AddUsbPort("ttyACM0", "cdc_acm", {"2341", "0043", "8573", 1},
                      "usb-Arduino_Uno_8573-if00");
    system.AddPlainPort("ttyS0", "serial8250");
  }

  std::vector<std::string> Names(bool all) {
    std::string noDevice;
    std::vector<std::string> names;
    for (const ListedPort& port : ListPorts(system.Paths(), all, noDevice)) {
      names.push_back(port.details.name);
    }
    return names;
  }

  FakeSystem system;
};

TEST_F(PortCatalogTest, ListsWhatTheWindowListsInItsOrder) {
  EXPECT_EQ(Names(false), (std::vector<std::string>{"ttyUSB2", "ttyUSB10"}));
  EXPECT_EQ(Names(true), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}));
}

TEST_F(PortCatalogTest, AllShowsWhatTheSystemTellsOfEachPort) {
  std::string noDevice;
  const std::vector<ListedPort> ports = ListPorts(system.Paths(), true, noDevice);
  ASSERT_EQ(ports.size(), 4u);
  const ListedPort& acm = ports[0];
  EXPECT_EQ(acm.description, "USB Serial Device");
  EXPECT_EQ(acm.details.devicePath, system.Dev("ttyACM0"));
  EXPECT_EQ(acm.details.driver, "cdc_acm");
  EXPECT_EQ(acm.details.vendorId, "2341");
  EXPECT_EQ(acm.details.productId, "0043");
  EXPECT_EQ(acm.details.serialNumber, "8573");
  EXPECT_EQ(acm.details.byIdLink, system.Dev("serial/by-id/usb-Arduino_Uno_8573-if00"));

  const ListedPort& plain = ports[1];
  EXPECT_EQ(plain.description, "Communications Port");
  EXPECT_EQ(plain.details.driver, "serial8250");
  EXPECT_EQ(plain.details.vendorId, "");
  EXPECT_EQ(plain.details.byIdLink, "");

  const ListedPort& ftdi = ports[3];
  EXPECT_EQ(ftdi.description, "USB Serial Port");
  EXPECT_EQ(ftdi.details.vendorId, "0403");
  EXPECT_EQ(ftdi.details.serialNumber, "A10K5Z");
  EXPECT_EQ(ftdi.details.byIdLink,
            system.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5Z-if00-port0"));
  EXPECT_EQ(ports[2].details.serialNumber, "");
  EXPECT_EQ(noDevice, "");
}

TEST_F(PortCatalogTest, APortIsANameFromTheListOrADevicePath) {
  const auto byName = ResolvePort("ttyUSB10", system.Paths());
  ASSERT_TRUE(std::holds_alternative<ResolvedPort>(byName));
  EXPECT_EQ(std::get<ResolvedPort>(byName).devicePath, system.Dev("ttyUSB10"));
  EXPECT_EQ(std::get<ResolvedPort>(byName).serialNumber, "A10K5Z");

  // A by-id link leads to the same adapter, serial number and all.
  const std::string link = system.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5Z-if00-port0");
  const auto byPath = ResolvePort(link, system.Paths());
  ASSERT_TRUE(std::holds_alternative<ResolvedPort>(byPath));
  EXPECT_EQ(std::get<ResolvedPort>(byPath).devicePath, link);
  EXPECT_EQ(std::get<ResolvedPort>(byPath).serialNumber, "A10K5Z");

  EXPECT_TRUE(std::holds_alternative<std::string>(ResolvePort("ttyUSB9", system.Paths())));
  EXPECT_TRUE(
      std::holds_alternative<std::string>(ResolvePort(system.Dev("ttyUSB9"), system.Paths())));
}

TEST(PortCatalog, NoPortAtAllGivesTheWindowsNoDeviceLine) {
  FakeSystem empty;
  std::string noDevice;
  EXPECT_TRUE(ListPorts(empty.Paths(), false, noDevice).empty());
  // 检测不到设备，请确认已安装USB驱动并已插入设备
  EXPECT_EQ(
      noDevice,
      "\xbc\xec\xb2\xe2\xb2\xbb\xb5\xbd\xc9\xe8\xb1\xb8\xa3\xac\xc7\xeb\xc8\xb7\xc8\xcf\xd2\xd1"
      "\xb0\xb2\xd7\xb0\x55\x53\x42\xc7\xfd\xb6\xaf\xb2\xa2\xd2\xd1\xb2\xe5\xc8\xeb\xc9\xe8\xb1"
      "\xb8");
}

}  // namespace
