#include "station/wire/port_catalog.h"

#include "cli/commands.h"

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
       "ttyS0\t" + system.Dev("ttyS0") + "\tCommunications Port\tserial8250\t-\t-\t-\n",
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

}  // namespace
