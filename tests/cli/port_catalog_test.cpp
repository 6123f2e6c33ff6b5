#include "cli/port_catalog.h"

#include "cli/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A sysfs root and a device folder as the kernel and udev lay them out for USB adapters:
// class/tty/N/device is the USB interface (or a port below it), the USB device above it holds
// idVendor, idProduct and serial; /dev/serial/by-id links to the device node.
class FakeSystem {
 public:
  FakeSystem() {
    std::string pattern = (fs::temp_directory_path() / "bleconf-cli-ports-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    fs::create_directories(root_ / "sys" / "class" / "tty");
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
  }
  ~FakeSystem() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  SystemPaths Paths() const { return {(root_ / "sys").string(), (root_ / "dev").string() + "/"}; }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

  // `interfaceLevels`: 1 when the tty's device is the interface itself (cdc_acm), 2 when it
  // is a port below the interface (ftdi_sio).
  void AddUsbPort(const std::string& name, const std::string& driver, const std::string& vid,
                  const std::string& pid, const std::string& serial, int interfaceLevels,
                  const std::string& byId) {
    const fs::path usb = root_ / "sys" / "devices" / ("usb-" + name) / "1-1";
    fs::path device = usb / "1-1:1.0";
    if (interfaceLevels == 2) device /= name;
    fs::create_directories(device);
    std::ofstream(usb / "idVendor") << vid << "\n";
    std::ofstream(usb / "idProduct") << pid << "\n";
    if (!serial.empty()) std::ofstream(usb / "serial") << serial << "\n";
    fs::create_directories(root_ / "sys" / "bus" / "drivers" / driver);
    fs::create_directory_symlink(root_ / "sys" / "bus" / "drivers" / driver, device / "driver");
    fs::create_directories(root_ / "sys" / "class" / "tty" / name);
    fs::create_directory_symlink(device, root_ / "sys" / "class" / "tty" / name / "device");
    std::ofstream(root_ / "dev" / name) << "";
    if (!byId.empty()) {
      fs::create_symlink("../../" + name, root_ / "dev" / "serial" / "by-id" / byId);
    }
  }

  // A platform serial port (no USB device above it).
  void AddPlainPort(const std::string& name, const std::string& driver) {
    const fs::path device = root_ / "sys" / "devices" / "platform" / name;
    fs::create_directories(device);
    fs::create_directories(root_ / "sys" / "bus" / "drivers" / driver);
    fs::create_directory_symlink(root_ / "sys" / "bus" / "drivers" / driver, device / "driver");
    fs::create_directories(root_ / "sys" / "class" / "tty" / name);
    fs::create_directory_symlink(device, root_ / "sys" / "class" / "tty" / name / "device");
    std::ofstream(root_ / "sys" / "class" / "tty" / name / "type") << "4\n";
    std::ofstream(root_ / "dev" / name) << "";
  }

 private:
  fs::path root_;
};

class PortCatalogTest : public testing::Test {
 protected:
  PortCatalogTest() {
    system.AddUsbPort("ttyUSB10", "ftdi_sio", "0403", "6001", "A10K5Z", 2,
                      "usb-FTDI_FT232R_USB_UART_A10K5Z-if00-port0");
    system.AddUsbPort("ttyUSB2", "ftdi_sio", "0403", "6015", "", 2, "");
    system.AddUsbPort("ttyACM0", "cdc_acm", "2341", "0043", "8573", 1, "usb-Arduino_Uno_8573-if00");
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
    const ExitCode code = RunList(c.command, system.Paths());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, ExitCode::kDone);
    EXPECT_EQ(out, c.out) << c.command.all << c.command.json;
    EXPECT_EQ(err, c.err) << c.command.all << c.command.json;
  }
}

}  // namespace
