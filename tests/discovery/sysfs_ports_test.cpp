/*
 * Builds small sysfs trees on disk and checks what SysfsPorts reads from them. It offers the same
 * tree in two forms, a port map in which a port is its own value name, and a device list whose
 * friendly names are worded by driver with the port in brackets. Both must leave out the same ttys
 * and keep the same order, and ScanPorts is run over them to show that the wording leads to the
 * right USB ports. The tree must outlive the reads, since its destructor deletes the folders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/sysfs_ports.h"
#include "serial/port_discovery.h"
#include "tests/support/fake_sysfs_tree.h"

namespace {

// Gathers the friendly names in list order. The checks are EXPECTs because an ASSERT cannot be
// used in a function that returns a value; the value_or fallbacks let it carry on after a failed
// check without reading an empty optional.
std::vector<std::string> FriendlyNames(SysfsPorts& ports) {
  const auto devices = ports.PresentPortDevices();
  EXPECT_TRUE(devices.has_value());
  std::vector<std::string> names;
  for (const PresentDevice& device : devices.value_or(std::vector<PresentDevice>{})) {
    EXPECT_TRUE(device.friendlyName.has_value());
    names.push_back(device.friendlyName.value_or("<none>"));
  }
  return names;
}

// A machine with the usual mix: adapters, a modem-class device, a placeholder and a real
// on-board UART, consoles without devices, and numbers that sort wrongly as text.
class SysfsMachine : public testing::Test {
 protected:
  // Ports are added out of order, with ttyUSB10 first, so a correct order in the results cannot
  // come from the order of creation.
  SysfsMachine() {
    tree.AddPort("ttyUSB10", "ftdi_sio");
    tree.AddPort("ttyUSB0", "ftdi_sio");
    tree.AddPort("ttyUSB1", "ch341-uart");
    tree.AddPort("ttyUSB2", "ftdi_sio");
    tree.AddPort("ttyACM0", "cdc_acm");
    tree.AddPort("ttyS0", "serial8250");
    tree.SetType("ttyS0", "0\n");
    tree.AddPort("ttyS1", "serial8250");
    tree.SetType("ttyS1", "4\n");
    tree.AddTty("tty0");
    tree.AddTty("console");
  }

  // Must be declared before ports, whose initialiser calls tree.Root(). Both are built before the
  // constructor body adds any port, so SysfsPorts has to find the ports when asked, not when
  // constructed.
  FakeSysfsTree tree;
  SysfsPorts ports{tree.Root()};
};

// Seven ports are added with a device, and ttyS0 drops out because its type is 0. ttyUSB10 follows
// ttyUSB2 since the numbers are compared as numbers.
const std::vector<std::string> kMachinePorts = {"ttyACM0", "ttyS1",   "ttyUSB0",
                                                "ttyUSB1", "ttyUSB2", "ttyUSB10"};

TEST_F(SysfsMachine, PortMapNamesEachPortByItself) {
  const auto portMap = ports.OpenPortMap();
  EXPECT_EQ(portMap->ValueNames(), kMachinePorts);
  for (const std::string& port : kMachinePorts) EXPECT_EQ(portMap->ReadPortName(port), port);
  // Both ttys have folders in the tree, but a name outside the port map reads as an empty port
  // name and raises no error.
  EXPECT_EQ(portMap->ReadPortName("ttyS0"), "");
  EXPECT_EQ(portMap->ReadPortName("tty0"), "");
}

TEST_F(SysfsMachine, DeviceListNamesEachPortInTheSameOrder) {
  EXPECT_EQ(FriendlyNames(ports), (std::vector<std::string>{
                                      "USB Serial Device (ttyACM0)",
                                      "Communications Port (ttyS1)",
                                      "USB Serial Port (ttyUSB0)",
                                      "USB-SERIAL CH340 (ttyUSB1)",
                                      "USB Serial Port (ttyUSB2)",
                                      "USB Serial Port (ttyUSB10)",
                                  }));
}

TEST_F(SysfsMachine, ScanFindsTheFtdiAdaptersInNumberOrder) {
  const PortScan scan = ScanPorts(ports);

  // ttyUSB1 is missing because its driver gives "USB-SERIAL CH340", and ttyACM0 because it reads
  // "USB Serial Device"; neither has the wording the scan looks for.
  EXPECT_EQ(scan.usbPorts, (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10"}));
  EXPECT_TRUE(scan.deviceFound);
  EXPECT_FALSE(scan.failure.has_value());
}

TEST_F(SysfsMachine, DeviceListIsReadAfreshEachTime) {
  const auto portMap = ports.OpenPortMap();
  // Added after the port map was opened: the open map keeps the names it started with, while the
  // device list shows the new port.
  tree.AddPort("ttyUSB3", "ftdi_sio");

  EXPECT_EQ(portMap->ValueNames(), kMachinePorts);
  // Index 5 follows ttyACM0, ttyS1, ttyUSB0, ttyUSB1 and ttyUSB2, so the new port also lands ahead
  // of ttyUSB10.
  EXPECT_EQ(FriendlyNames(ports).at(5), "USB Serial Port (ttyUSB3)");
}

TEST(SysfsPorts, OrdersTrailingNumbersAsNumbers) {
  FakeSysfsTree tree;
  for (const char* name : {"ttyUSB10", "ttyS10", "ttyUSB2", "ttyS2", "ttyUSB1", "ttyS02", "ttyAMA0",
                           "ttyUSB100", "rfcomm0", "ttyS"}) {
    tree.AddPort(name, "ftdi_sio");
  }
  SysfsPorts ports(tree.Root());

  // The part before the number is compared first, as text. A name without a number precedes its
  // numbered relatives, and ttyS02 and ttyS2, equal as numbers, still have a fixed order with
  // ttyS02 in front.
  EXPECT_EQ(ports.OpenPortMap()->ValueNames(),
            (std::vector<std::string>{"rfcomm0", "ttyAMA0", "ttyS", "ttyS02", "ttyS2", "ttyS10",
                                      "ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyUSB100"}));
}

struct TypeCase {
  const char* title;
  const char* port;
  const char* type;  // nullptr: no type file
  bool listed;
};

void PrintTo(const TypeCase& c, std::ostream* out) {
  *out << c.title;
}

class SysfsPlaceholders : public testing::TestWithParam<TypeCase> {};

TEST_P(SysfsPlaceholders, SkipsOnlySerialPortsWithoutUart) {
  const TypeCase& c = GetParam();
  FakeSysfsTree tree;
  // The port comes before its type file, because opening the file for writing does not create the
  // folder it sits in.
  tree.AddPort(c.port, "serial8250");
  if (c.type) tree.SetType(c.port, c.type);
  SysfsPorts ports(tree.Root());

  const std::vector<std::string> expected =
      c.listed ? std::vector<std::string>{c.port} : std::vector<std::string>{};
  EXPECT_EQ(ports.OpenPortMap()->ValueNames(), expected);
  // The device list has to drop the same placeholders as the port map, or a scan could match a
  // port that is not there.
  EXPECT_EQ(ports.PresentPortDevices()->size(), expected.size());
}

// The value must be 0 as a whole: "10\n" ends in a zero digit and is still listed, and the newline
// makes no difference. A missing type file does not hide a port. ttyACM0 stays listed with type 0
// although it has the serial8250 driver here, so the tty's name decides whether the type counts.
INSTANTIATE_TEST_SUITE_P(Cases, SysfsPlaceholders,
                         testing::Values(TypeCase{"SerialTypeZero", "ttyS0", "0\n", false},
                                         TypeCase{"SerialTypeZeroNoNewline", "ttyS3", "0", false},
                                         TypeCase{"Serial16550A", "ttyS1", "4\n", true},
                                         TypeCase{"SerialTypeTen", "ttyS2", "10\n", true},
                                         TypeCase{"SerialWithoutTypeFile", "ttyS4", nullptr, true},
                                         TypeCase{"OtherTtyWithTypeZero", "ttyACM0", "0\n", true}),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                           // Becomes part of the test name, so titles have to be unique and free
                           // of spaces and punctuation.
                           return info.param.title;
                         });

struct DriverCase {
  const char* title;
  const char* driver;  // empty: the device has no driver link
  const char* friendlyName;
};

void PrintTo(const DriverCase& c, std::ostream* out) {
  *out << c.title;
}

class SysfsDrivers : public testing::TestWithParam<DriverCase> {};

TEST_P(SysfsDrivers, NamesPortAsItsDriverDoes) {
  FakeSysfsTree tree;
  // The port name stays the same in every case, so a difference in wording can come only from the
  // driver.
  tree.AddPort("ttyUSB0", GetParam().driver);
  SysfsPorts ports(tree.Root());

  EXPECT_EQ(FriendlyNames(ports), std::vector<std::string>{GetParam().friendlyName});
}

// The driver name must match in full: "ftdi" is not taken for "ftdi_sio". An unknown driver and a
// missing driver link both fall back to "Communications Port", so such a port is still present but
// does not count as a USB serial port.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsDrivers,
    testing::Values(
        DriverCase{"Ftdi", "ftdi_sio", "USB Serial Port (ttyUSB0)"},
        DriverCase{"Ch341", "ch341-uart", "USB-SERIAL CH340 (ttyUSB0)"},
        DriverCase{"Cp210x", "cp210x", "Silicon Labs CP210x USB to UART Bridge (ttyUSB0)"},
        DriverCase{"Pl2303", "pl2303", "Prolific USB-to-Serial Comm Port (ttyUSB0)"},
        DriverCase{"CdcAcm", "cdc_acm", "USB Serial Device (ttyUSB0)"},
        DriverCase{"Uart8250", "serial8250", "Communications Port (ttyUSB0)"},
        DriverCase{"NameOnlyBeginsKnownDriver", "ftdi", "Communications Port (ttyUSB0)"},
        DriverCase{"NoDriverLink", "", "Communications Port (ttyUSB0)"}),
    [](const testing::TestParamInfo<DriverCase>& info) { return info.param.title; });

TEST(SysfsPorts, TtysWithoutDeviceAreNoPorts) {
  FakeSysfsTree tree;
  // AddTty makes the folder without a device link, and that missing link is what keeps these names
  // out of both lists.
  for (const char* name : {"tty", "tty0", "tty63", "console", "ptmx"}) tree.AddTty(name);
  SysfsPorts ports(tree.Root());

  EXPECT_TRUE(ports.OpenPortMap()->ValueNames().empty());
  EXPECT_TRUE(ports.PresentPortDevices()->empty());
}

TEST(SysfsPorts, MissingRootGivesEmptyListsAndNoDevice) {
  FakeSysfsTree tree;
  // This path is never created, so there is no class/tty folder to read below it.
  SysfsPorts ports(tree.Root() + "/absent");
  EXPECT_TRUE(ports.OpenPortMap()->ValueNames().empty());
  // The list must be present and empty, not unobtainable; the check also guards the dereference on
  // the next line.
  ASSERT_TRUE(ports.PresentPortDevices().has_value());
  EXPECT_TRUE(ports.PresentPortDevices()->empty());

  const PortScan scan = ScanPorts(ports);
  EXPECT_TRUE(scan.usbPorts.empty());
  EXPECT_FALSE(scan.deviceFound);
  // A missing tree is reported as no device found, not as an error.
  EXPECT_FALSE(scan.failure.has_value());
}

}  // namespace
