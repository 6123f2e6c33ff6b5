#include "station/wire/port_catalog.h"

#include "cli/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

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
    std::vector<std::string> names;
    for (const ListedPort& port : ListPorts(system.Paths(), all)) {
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
  const std::vector<ListedPort> ports = ListPorts(system.Paths(), true);
  ASSERT_EQ(ports.size(), 4u);
  const ListedPort& acm = ports[0];
  EXPECT_EQ(acm.description, "USB Serial Device");
  EXPECT_EQ(acm.details.devicePath, system.Dev("ttyACM0"));
  EXPECT_EQ(acm.details.driver, "cdc_acm");
  EXPECT_EQ(acm.details.vendorId, "2341");
  EXPECT_EQ(acm.details.productId, "0043");
  EXPECT_EQ(acm.details.serialNumber, "8573");
  EXPECT_EQ(acm.details.byIdLink, system.Dev("serial/by-id/usb-Arduino_Uno_8573-if00"));
  EXPECT_EQ(acm.details.usbLocation, "1-1:1.0");

  const ListedPort& plain = ports[1];
  EXPECT_EQ(plain.description, "Communications Port");
  EXPECT_EQ(plain.details.driver, "serial8250");
  EXPECT_EQ(plain.details.vendorId, "");
  EXPECT_EQ(plain.details.byIdLink, "");
  EXPECT_EQ(plain.details.usbLocation, "");  // not on USB

  const ListedPort& ftdi = ports[3];
  EXPECT_EQ(ftdi.description, "USB Serial Port");
  EXPECT_EQ(ftdi.details.vendorId, "0403");
  EXPECT_EQ(ftdi.details.serialNumber, "A10K5Z");
  EXPECT_EQ(ftdi.details.byIdLink,
            system.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5Z-if00-port0"));
  EXPECT_EQ(ftdi.details.usbLocation, "1-1:1.0-port0");
  EXPECT_EQ(ports[2].details.serialNumber, "");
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

// A station reads the ports' details once a look and lists among them: a port that came after
// the reading waits for the next look.
TEST_F(PortCatalogTest, ListingAmongPortsReadEarlierKeepsToThem) {
  const std::vector<PortDetails> read = ReadPortDetails(system.Paths());
  system.AddUsbPort("ttyUSB3", "ftdi_sio", {"0403", "6001", "B77", 2}, "");
  std::vector<std::string> names;
  for (const ListedPort& port : ListPortsAmong(system.Paths(), false, read)) {
    names.push_back(port.details.name);
    EXPECT_EQ(port.description, "USB Serial Port");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB2", "ttyUSB10"}));
  EXPECT_EQ(Names(false), (std::vector<std::string>{"ttyUSB2", "ttyUSB3", "ttyUSB10"}));
}

TEST(PortCatalog, NoPortAtAllListsNothing) {
  FakeSystem empty;
  EXPECT_TRUE(ListPorts(empty.Paths(), false).empty());
  EXPECT_TRUE(ListPorts(empty.Paths(), true).empty());
}

// `list` with nothing to list says so on standard error, and still succeeds; --json still
// prints an array. A port that only --all shows makes --all list it, without the message.
TEST(ListCommand, NothingListedIsSaidOnStandardError) {
  FakeSystem system;
  system.AddPlainPort("ttyS0", "serial8250");
  const std::string hint =
      "no USB serial adapter found; bleconf-cli list --all shows every serial port\n";
  const struct {
    ListCommand command;
    std::string out;
    std::string err;
  } cases[] = {
      {{false, false}, "", hint},
      {{false, true}, "[]\n", hint},
      {{true, false},
       "ttyS0\t" + system.Dev("ttyS0") + "\tCommunications Port\tserial8250\t-\t-\t-\t-\n",
       ""},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const CommandResult result = RunList(c.command, system.Paths());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::holds_alternative<ExitCode>(result));
    EXPECT_EQ(std::get<ExitCode>(result), ExitCode::kDone);
    EXPECT_EQ(out, c.out) << c.command.all << c.command.json;
    EXPECT_EQ(err, c.err) << c.command.all << c.command.json;
  }
}

// An adapter plugged in somewhere: the port the system made for it and its USB device.
struct Plugged {
  std::string port;
  std::string driver;
  FakeUsbDevice usb;
};

// The port a slot's text names now, or the reason why none.
std::string Named(const std::string& text, const std::vector<PortDetails>& ports) {
  const auto found = FindSlotPort(text, ports);
  if (const std::string* why = std::get_if<std::string>(&found)) return "! " + *why;
  return std::get<ResolvedPort>(found).label + " " + std::get<ResolvedPort>(found).devicePath;
}

// Two adapters on hub ports 2 and 3, enumerated in either order (after a re-plug, a reboot):
// each slot's location keeps finding the adapter on its hub port, serial number and all.
TEST(UsbLocation, StaysWithThePhysicalPortWhenPortNumbersSwap) {
  const FakeUsbDevice onPort2{"0403", "6001", "LEFT01", 2, "1-1.2"};
  const FakeUsbDevice onPort3{"0403", "6001", "RIGHT2", 2, "1-1.3"};
  const struct {
    std::vector<Plugged> plugged;
    std::string atPort2, atPort3;
  } cases[] = {
      {{{"ttyUSB0", "ftdi_sio", onPort2}, {"ttyUSB1", "ftdi_sio", onPort3}}, "ttyUSB0", "ttyUSB1"},
      {{{"ttyUSB0", "ftdi_sio", onPort3}, {"ttyUSB1", "ftdi_sio", onPort2}}, "ttyUSB1", "ttyUSB0"},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    for (const Plugged& adapter : c.plugged) {
      system.AddUsbPort(adapter.port, adapter.driver, adapter.usb, "");
    }
    const std::vector<PortDetails> ports = ReadPortDetails(system.Paths());
    EXPECT_EQ(Named("usb:1-1.2:1.0-port0", ports), c.atPort2 + " " + system.Dev(c.atPort2));
    EXPECT_EQ(Named("usb:1-1.3:1.0-port0", ports), c.atPort3 + " " + system.Dev(c.atPort3));
    const auto left = FindSlotPort("usb:1-1.2:1.0-port0", ports);
    ASSERT_TRUE(std::holds_alternative<ResolvedPort>(left));
    EXPECT_EQ(std::get<ResolvedPort>(left).serialNumber, "LEFT01");
  }
}

// Ports of one adapter: two interfaces of one USB device (a port each), and two ports of a
// USB serial driver on one interface; a CDC ACM port is its interface, behind a second hub.
TEST(UsbLocation, EveryPortOfAMultiPortAdapterHasItsOwn) {
  const std::vector<Plugged> plugged = {
      {"ttyUSB0", "ftdi_sio", {"0403", "6010", "DUAL1", 2, "1-1.4", 0, 0}},
      {"ttyUSB1", "ftdi_sio", {"0403", "6010", "DUAL1", 2, "1-1.4", 1, 0}},
      {"ttyUSB2", "mos7840", {"9710", "7840", "", 2, "2-3", 0, 0}},
      {"ttyUSB3", "mos7840", {"9710", "7840", "", 2, "2-3", 0, 1}},
      {"ttyACM0", "cdc_acm", {"2341", "0043", "", 1, "1-1.1.4", 2}},
  };
  FakeSystem system;
  for (const Plugged& adapter : plugged) {
    system.AddUsbPort(adapter.port, adapter.driver, adapter.usb, "");
  }
  system.AddPlainPort("ttyS0", "serial8250");
  const std::vector<PortDetails> all = ReadPortDetails(system.Paths());
  std::vector<std::string> seen;
  for (const PortDetails& port : all) {
    seen.push_back(port.name + " " + port.usbLocation);
    if (port.usbLocation.empty()) continue;
    EXPECT_EQ(Named("usb:" + port.usbLocation, all), port.name + " " + port.devicePath);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ttyACM0 1-1.1.4:1.2", "ttyS0 ",
                                            "ttyUSB0 1-1.4:1.0-port0", "ttyUSB1 1-1.4:1.1-port0",
                                            "ttyUSB2 2-3:1.0-port0", "ttyUSB3 2-3:1.0-port1"}));
}

TEST(SlotPort, NamesAPortByNameOrLocationOrSaysWhyNot) {
  FakeSystem system;
  system.AddUsbPort("ttyUSB0", "ftdi_sio", {"0403", "6001", "A1", 2, "1-1.2"}, "");
  system.AddUsbPort("ttyUSB1", "ftdi_sio", {"0403", "6001", "B2", 2, "1-1.3"}, "");
  system.AddPlainPort("ttyS0", "serial8250");
  const std::vector<PortDetails> ports = ReadPortDetails(system.Paths());
  const std::string usb1 = "ttyUSB1 " + system.Dev("ttyUSB1");
  const std::string pluggedIn =
      "(plugged in now: 1-1.2:1.0-port0 (ttyUSB0), 1-1.3:1.0-port0 (ttyUSB1))";
  const struct {
    std::string text;
    std::string named;
  } cases[] = {
      {"ttyUSB1", usb1},
      {" ttyUSB1\r\n", usb1},
      {system.Dev("ttyUSB0"), system.Dev("ttyUSB0") + " " + system.Dev("ttyUSB0")},
      {"usb:1-1.3:1.0-port0", usb1},
      {"USB: 1-1.3:1.0-PORT0 ", usb1},
      {"usb:1-1.4:1.0-port0", "! no adapter at USB location 1-1.4:1.0-port0 " + pluggedIn},
      {"usb:1-1.3", "! no adapter at USB location 1-1.3 " + pluggedIn},  // a device, not a port
      {"usb:ttyUSB1", "! no adapter at USB location ttyUSB1 " + pluggedIn},
      {"usb:", "! 'usb:' names no USB location (bleconf-cli list --all shows each port's)"},
      {"usb:  ", "! 'usb:' names no USB location (bleconf-cli list --all shows each port's)"},
      {"", "! no port given (a port name, or usb:<location>)"},
      {" \t", "! no port given (a port name, or usb:<location>)"},
      {"usb:1-1.3:1.0\x01-port0", "! 'usb:1-1.3:1.0\\x01-port0' holds a control character"},
      {"ttyUSB7", "! unknown port 'ttyUSB7' (see bleconf-cli list --all, or give a device path)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Named(c.text, ports), c.named) << c.text;
  EXPECT_EQ(Named("usb:1-1.2:1.0-port0", {}),
            "! no adapter at USB location 1-1.2:1.0-port0 (no port on USB now)");
}

// Two ports reporting one location (a system that cannot tell them apart) are never guessed
// between: the slot could get either adapter.
TEST(SlotPort, ALocationTwoPortsShareNamesNeither) {
  std::vector<PortDetails> ports(2);
  ports[0].name = "COM5";
  ports[1].name = "COM6";
  ports[0].usbLocation = ports[1].usbLocation = "Port_#0002.Hub_#0001";
  EXPECT_EQ(Named("usb:port_#0002.hub_#0001", ports),
            "! USB location port_#0002.hub_#0001 is shared by COM5 and COM6; name the port "
            "instead");
}

TEST(ListCommand, ShowsWhereEachAdapterIsPluggedIn) {
  FakeSystem system;
  system.AddUsbPort("ttyUSB0", "ftdi_sio", {"0403", "6001", "A1", 2, "3-2.4", 1, 0}, "");
  system.AddPlainPort("ttyS0", "serial8250");
  testing::internal::CaptureStdout();
  RunList({true, false}, system.Paths());
  const std::string plain = testing::internal::GetCapturedStdout();
  EXPECT_EQ(plain, "ttyS0\t" + system.Dev("ttyS0") +
                       "\tCommunications Port\tserial8250\t-\t-\t-\t-\nttyUSB0\t" +
                       system.Dev("ttyUSB0") +
                       "\tUSB Serial Port\tftdi_sio\t0403:6001\tA1\t-\t3-2.4:1.1-port0\n");
  testing::internal::CaptureStdout();
  RunList({true, true}, system.Paths());
  const nlohmann::json listed = nlohmann::json::parse(testing::internal::GetCapturedStdout());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["usb_location"], "");
  EXPECT_EQ(listed[1]["usb_location"], "3-2.4:1.1-port0");
}

}  // namespace
