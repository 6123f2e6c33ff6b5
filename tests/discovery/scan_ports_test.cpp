/*
 * Checks ScanPorts, which walks the port map, looks up a friendly name for every entry it reads
 * and returns the findings as a PortScan value. That value holds the USB ports, whether any entry
 * matched a device, and the error that ended the scan early, if there was one. The table suite
 * covers scans without an error. The separate tests cover the early stop, the fresh device list
 * taken for each entry, and text that must not carry over between lookups.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "tests/support/table_ports.h"
#include "text/tool_error.h"

namespace {

// Padding goes behind the port name, so the text in front of it is the same at 511 and 512 bytes
// and only the length can change the result.
std::string PaddedName(size_t length) {
  std::string name = "USB Serial Port (COM5)";
  name.resize(length, 'x');
  return name;
}

struct ScanCase {
  const char* title;
  std::vector<MapEntry> portMap;
  std::optional<std::vector<PresentDevice>> devices;
  // In port map order, with repeats kept: two entries that both name COM5 give COM5 twice.
  std::vector<std::string> usbPorts;
  // Set by any match, USB or not, so it can be true while usbPorts is empty.
  bool deviceFound;
};

// Lets googletest name the failing case by its title instead of dumping the struct's bytes.
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.title;
}

class ScanPortsTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanPortsTable, FindsTheUsbPortsInPortMapOrder) {
  const ScanCase& c = GetParam();
  TablePorts ports;
  ports.portMap = c.portMap;
  ports.devices = c.devices;

  const PortScan scan = ScanPorts(ports);

  EXPECT_EQ(scan.usbPorts, c.usbPorts);
  EXPECT_EQ(scan.deviceFound, c.deviceFound);
  // An unobtainable device list is no failure either: it reads as no device found.
  EXPECT_FALSE(scan.failure.has_value());
  // Checked while the scan result is still alive, so the result must not keep the port map open.
  EXPECT_FALSE(ports.portMapOpen);
}

// A named empty vector gives an optional that holds a list; {} in its place would mean the list
// could not be obtained.
const std::vector<PresentDevice> kNoDevices;

// A port is listed when the text before its name carries the USB wording. "Adapter COM6 USB Serial
// Port" leaves just "Adapter", so COM6 counts as a found device but is not listed. An empty port
// name matches at the very start of a name and leaves empty text, with the same outcome. A
// friendly name of 512 bytes is not read at all, so there deviceFound stays false.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPortsTable,
    testing::Values(
        ScanCase{"NoPorts", {}, kNoDevices, {}, false},
        ScanCase{"PortsButNoDevices", {{"\\Device\\Serial0", "COM1"}}, kNoDevices, {}, false},
        ScanCase{"OneAdapter",
                 {{"\\Device\\VCP0", "COM5"}},
                 {{{"USB Serial Port (COM5)"}}},
                 {"COM5"},
                 true},
        ScanCase{"TwoAdaptersInPortMapOrder",
                 {{"\\Device\\VCP0", "COM3"}, {"\\Device\\VCP1", "COM7"}},
                 {{{"USB Serial Port (COM7)"}, {"USB Serial Port (COM3)"}}},
                 {"COM3", "COM7"},
                 true},
        ScanCase{"BuiltInPortCountedNotListed",
                 {{"\\Device\\Serial0", "COM1"}},
                 {{{"Communications Port (COM1)"}}},
                 {},
                 true},
        ScanCase{"Ch340CountedNotListed",
                 {{"\\Device\\CH341SER0", "COM4"}},
                 {{{"USB-SERIAL CH340 (COM4)"}}},
                 {},
                 true},
        ScanCase{"Com1MatchedInsideCom10",
                 {{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM10"}},
                 {{{"USB Serial Port (COM10)"}, {"Communications Port (COM1)"}}},
                 {"COM1", "COM10"},
                 true},
        ScanCase{"MarkOnlyAfterPortName",
                 {{"\\Device\\VCP0", "COM6"}},
                 {{{"Adapter COM6 USB Serial Port"}}},
                 {},
                 true},
        ScanCase{"DeviceListNotObtainable", {{"\\Device\\VCP0", "COM5"}}, std::nullopt, {}, false},
        ScanCase{"PortWithoutDeviceSkipped",
                 {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM9"}},
                 {{{"USB Serial Port (COM5)"}}},
                 {"COM5"},
                 true},
        ScanCase{"SamePortTwiceListedTwice",
                 {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM5"}},
                 {{{"USB Serial Port (COM5)"}}},
                 {"COM5", "COM5"},
                 true},
        ScanCase{"FriendlyNameOf511Bytes",
                 {{"\\Device\\VCP0", "COM5"}},
                 {{{PaddedName(511)}}},
                 {"COM5"},
                 true},
        ScanCase{"FriendlyNameOf512Bytes",
                 {{"\\Device\\VCP0", "COM5"}},
                 {{{PaddedName(512)}}},
                 {},
                 false},
        ScanCase{"EmptyPortNameCountedNotListed",
                 {{"\\Device\\VCP0", ""}},
                 {{{"USB Serial Port (COM5)"}}},
                 {},
                 true}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.title; });

TEST(ScanPorts, UnreadableEntryStopsScanKeepingPortsSoFar) {
  TablePorts ports;
  ports.portMap = {{"\\Device\\VCP0", "COM3"},
                   {"\\Device\\Bad", "COM4", /*unreadable=*/true},
                   {"\\Device\\VCP1", "COM7"}};
  // COM4 and COM7 have devices too, so their absence from the result comes from the stop and not
  // from a failed lookup.
  ports.devices = {
      {{"USB Serial Port (COM3)"}, {"USB Serial Port (COM4)"}, {"USB Serial Port (COM7)"}}};

  const PortScan scan = ScanPorts(ports);

  // An ASSERT, because the next line dereferences the optional and must not run when it is empty.
  ASSERT_TRUE(scan.failure.has_value());
  EXPECT_EQ(scan.failure->Message(), "Invalid data type for '\\Device\\Bad'");
  // The port found before the bad entry is returned together with the failure, so a caller can use
  // both.
  EXPECT_EQ(scan.usbPorts, std::vector<std::string>{"COM3"});
  // Nothing after the entry was looked up.
  EXPECT_EQ(ports.deviceListsHanded, 1);
  EXPECT_FALSE(ports.portMapOpen);
}

TEST(ScanPorts, LooksUpEveryEntryInAFreshDeviceList) {
  TablePorts ports;
  ports.portMap = {{"A", "COM3"}, {"B", "COM4"}, {"C", "COM7"}};
  ports.devices = {{{"USB Serial Port (COM7)"}}};

  EXPECT_EQ(ScanPorts(ports).usbPorts, std::vector<std::string>{"COM7"});
  // Lookups that find nothing also fetch a list: COM3, COM4 and COM7 make three.
  EXPECT_EQ(ports.deviceListsHanded, 3);

  // Nothing is remembered from the scan before: a device that came since is found.
  ports.devices->push_back({"USB Serial Port (COM3)"});
  // The new device stands last in the device list but its port comes first, as the port map orders
  // the result.
  EXPECT_EQ(ScanPorts(ports).usbPorts, (std::vector<std::string>{"COM3", "COM7"}));
}

// The adapter is unplugged between the two lookups of one scan; a device without a
// friendly name is all that is left.
class UnpluggedDuringScan : public TablePorts {
 public:
  // Hands out the list as it was and swaps the table afterwards, so the change takes effect from
  // the second lookup on.
  std::optional<std::vector<PresentDevice>> PresentPortDevices() override {
    std::optional<std::vector<PresentDevice>> now = TablePorts::PresentPortDevices();
    devices = std::vector<PresentDevice>{PresentDevice{}};
    return now;
  }
};

TEST(ScanPorts, EachLookupStartsFromAnEmptyBuffer) {
  UnpluggedDuringScan ports;
  ports.portMap = {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM9"}};
  // The first lookup leaves "USB Serial Port COM9 " behind; the second must not see it.
  ports.devices = {{{"USB Serial Port COM9 (COM5)"}}};

  const PortScan scan = ScanPorts(ports);

  // If the second lookup saw the first one's text, it would find "COM9" there behind the USB
  // wording and list that port as well.
  EXPECT_EQ(scan.usbPorts, std::vector<std::string>{"COM5"});
  EXPECT_TRUE(scan.deviceFound);
}

}  // namespace
