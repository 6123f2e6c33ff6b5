/*
 * Runs ScanComPorts against a table of ports and a list control kept in memory, then checks the
 * entries, the selection, the shown text and the logged lines. For every port map entry the scan
 * looks up a friendly name in a newly fetched device list, and adds the port when the text before
 * the port name marks it as a USB serial port. The table suite covers scans that run to their end.
 * The separate tests cover an entry that cannot be read, repeated scans, and devices that change
 * while a scan is running.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "tests/discovery/scan_fakes.h"
#include "text/tool_error.h"

namespace {

// Written as byte escapes so the expected bytes do not depend on the source encoding. It takes two
// bytes a character, where UTF-8 would take three.
const std::string kRefresh = "\xcb\xa2\xd0\xc2";  // 刷新
// 检测不到设备，请确认已安装USB驱动并已插入设备
const std::string kNoDeviceLine =
    "\xbc\xec\xb2\xe2\xb2\xbb\xb5\xbd\xc9\xe8\xb1\xb8\xa3\xac\xc7\xeb\xc8\xb7\xc8\xcf\xd2\xd1"
    "\xb0\xb2\xd7\xb0\x55\x53\x42\xc7\xfd\xb6\xaf\xb2\xa2\xd2\xd1\xb2\xe5\xc8\xeb\xc9\xe8\xb1\xb8";

// The text before the padding is 22 bytes, so the lengths of 511 and 512 used below keep "(COM5)"
// whole and differ just in whether the name fits.
std::string PaddedName(size_t length) {
  std::string name = "USB Serial Port (COM5)";
  name.resize(length, 'x');
  return name;
}

// One scan that runs to its end: what the system offers, and what the list and the log must hold
// afterwards.
struct ScanCase {
  const char* title;
  std::vector<MapEntry> portMap;
  std::optional<std::vector<PresentDevice>> devices;
  std::vector<std::string> entries;  // after "刷新"
  // Index into the whole list, where 0 is the refresh entry and the first port is 1. Nothing means
  // no entry is selected.
  std::optional<int> selected;
  // True when no port map entry matched a device, which is not the same as no port being listed.
  bool noDeviceLogged;
};

// googletest finds this overload by the argument's type and prints the title in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.title;
}

class ScanComPortsTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanComPortsTable, RebuildsListAndSelection) {
  const ScanCase& c = GetParam();
  TablePorts ports;
  ports.portMap = c.portMap;
  ports.devices = c.devices;
  // Starts from stale entries with "COM12" selected and shown, so a scan that failed to clear any
  // of the three would be caught.
  VectorList list = UsedList();
  std::vector<std::string> log;

  ScanComPorts(ports, list, [&](const std::string& line) { log.push_back(line); });

  std::vector<std::string> expected{kRefresh};
  expected.insert(expected.end(), c.entries.begin(), c.entries.end());
  EXPECT_EQ(list.entries, expected);
  EXPECT_EQ(list.selected, c.selected);
  // The text follows the selection. Without a selection it must be empty, not the "COM12" shown
  // before the scan.
  EXPECT_EQ(list.text, c.selected ? expected.at(static_cast<size_t>(*c.selected)) : "");
  EXPECT_EQ(
      log, c.noDeviceLogged ? std::vector<std::string>{kNoDeviceLine} : std::vector<std::string>{});
  // The fake's reader lowers this flag in its destructor, so the scan must have let go of the port
  // map by the time it returns.
  EXPECT_FALSE(ports.portMapOpen);
}

const std::vector<PresentDevice> kNoDevices;

// The selection has three outcomes. With ports listed, the last one is selected: COM3 and COM7
// give index 2. With a device matched but no port listed, as for "Communications Port (COM1)", the
// refresh entry at 0 is selected and nothing is logged. With no match at all, nothing is selected
// and the no-device line is logged. In Com1MatchedInsideCom10 the name for COM10 comes first and
// contains "COM1", so COM1 is listed on the strength of another port's adapter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanComPortsTable,
    testing::Values(ScanCase{"NoPorts", {}, kNoDevices, {}, std::nullopt, true},
                    ScanCase{"PortsButNoDevices",
                             {{"\\Device\\Serial0", "COM1"}},
                             kNoDevices,
                             {},
                             std::nullopt,
                             true},
                    ScanCase{"OneAdapter",
                             {{"\\Device\\VCP0", "COM5"}},
                             {{{"USB Serial Port (COM5)"}}},
                             {"COM5"},
                             1,
                             false},
                    ScanCase{"TwoAdaptersInPortMapOrder",
                             {{"\\Device\\VCP0", "COM3"}, {"\\Device\\VCP1", "COM7"}},
                             {{{"USB Serial Port (COM7)"}, {"USB Serial Port (COM3)"}}},
                             {"COM3", "COM7"},
                             2,
                             false},
                    ScanCase{"BuiltInPortCountedNotListed",
                             {{"\\Device\\Serial0", "COM1"}},
                             {{{"Communications Port (COM1)"}}},
                             {},
                             0,
                             false},
                    ScanCase{"Ch340CountedNotListed",
                             {{"\\Device\\CH341SER0", "COM4"}},
                             {{{"USB-SERIAL CH340 (COM4)"}}},
                             {},
                             0,
                             false},
                    ScanCase{"Com1MatchedInsideCom10",
                             {{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM10"}},
                             {{{"USB Serial Port (COM10)"}, {"Communications Port (COM1)"}}},
                             {"COM1", "COM10"},
                             2,
                             false},
                    ScanCase{"MarkOnlyAfterPortName",
                             {{"\\Device\\VCP0", "COM6"}},
                             {{{"Adapter COM6 USB Serial Port"}}},
                             {},
                             0,
                             false},
                    ScanCase{"DeviceListNotObtainable",
                             {{"\\Device\\VCP0", "COM5"}},
                             std::nullopt,
                             {},
                             std::nullopt,
                             true},
                    ScanCase{"PortWithoutDeviceSkipped",
                             {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM9"}},
                             {{{"USB Serial Port (COM5)"}}},
                             {"COM5"},
                             1,
                             false},
                    ScanCase{"SamePortTwiceListedTwice",
                             {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM5"}},
                             {{{"USB Serial Port (COM5)"}}},
                             {"COM5", "COM5"},
                             2,
                             false},
                    ScanCase{"FriendlyNameOf511Bytes",
                             {{"\\Device\\VCP0", "COM5"}},
                             {{{PaddedName(511)}}},
                             {"COM5"},
                             1,
                             false},
                    ScanCase{"FriendlyNameOf512Bytes",
                             {{"\\Device\\VCP0", "COM5"}},
                             {{{PaddedName(512)}}},
                             {},
                             std::nullopt,
                             true},
                    ScanCase{"EmptyPortNameCountedNotListed",
                             {{"\\Device\\VCP0", ""}},
                             {{{"USB Serial Port (COM5)"}}},
                             {},
                             0,
                             false}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.title; });

TEST(ScanComPorts, UnreadableEntryStopsScanKeepingEntriesSoFar) {
  TablePorts ports;
  ports.portMap = {{"\\Device\\VCP0", "COM3"},
                   {"\\Device\\Bad", "COM4", /*unreadable=*/true},
                   {"\\Device\\VCP1", "COM7"}};
  // All three ports have a matching USB device, so COM4 and COM7 can be absent only because the
  // scan stopped.
  ports.devices = {
      {{"USB Serial Port (COM3)"}, {"USB Serial Port (COM4)"}, {"USB Serial Port (COM7)"}}};
  VectorList list = UsedList();
  std::vector<std::string> log;

  try {
    ScanComPorts(ports, list, [&](const std::string& line) { log.push_back(line); });
    // Reached only if the scan returns normally; without it, a scan that swallowed the error would
    // skip the message check unnoticed.
    FAIL() << "the unreadable entry did not fail the scan";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.Message(), "Invalid data type for '\\Device\\Bad'");
  }
  // The list was cleared and COM3 added before the error. The selection comes after the last
  // entry, so it stays empty here.
  EXPECT_EQ(list.entries, (std::vector<std::string>{kRefresh, "COM3"}));
  EXPECT_EQ(list.selected, std::nullopt);
  EXPECT_EQ(list.text, "");
  EXPECT_TRUE(log.empty());
  // The reader must be destroyed while the exception unwinds, not just on a normal return.
  EXPECT_FALSE(ports.portMapOpen);
}

TEST(ScanComPorts, LooksUpEveryEntryInAFreshDeviceList) {
  TablePorts ports;
  // COM3 and COM4 match nothing, yet they still cost a lookup: three entries, three lists.
  ports.portMap = {{"A", "COM3"}, {"B", "COM4"}, {"C", "COM7"}};
  ports.devices = {{{"USB Serial Port (COM7)"}}};
  VectorList list;

  ScanComPorts(ports, list, [](const std::string&) {});
  EXPECT_EQ(ports.deviceListsHanded, 3);

  // Nothing is remembered from the scan before: a device that came since is found.
  ports.devices->push_back({"USB Serial Port (COM3)"});
  ScanComPorts(ports, list, [](const std::string&) {});
  // COM3 comes first because the port map sets the order, although its device was added last. COM7
  // appears once, since the second scan clears what the first one added.
  EXPECT_EQ(list.entries, (std::vector<std::string>{kRefresh, "COM3", "COM7"}));
  EXPECT_EQ(list.selected, 2);
}

// The adapter is unplugged between the two lookups of one scan; a device without a
// friendly name is all that is left.
class UnpluggedDuringScan : public TablePorts {
 public:
  std::optional<std::vector<PresentDevice>> PresentPortDevices() override {
    // The present list is copied before the table is changed, so the first lookup still sees the
    // adapter and the next one does not.
    std::optional<std::vector<PresentDevice>> now = TablePorts::PresentPortDevices();
    // One unnamed device instead of an empty list, because with no device there would be no search
    // that could come upon leftover text.
    devices = std::vector<PresentDevice>{PresentDevice{}};
    return now;
  }
};

TEST(ScanComPorts, EachLookupStartsFromAnEmptyBuffer) {
  UnpluggedDuringScan ports;
  ports.portMap = {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM9"}};
  // The first lookup leaves "USB Serial Port COM9 " behind; the second must not see it.
  ports.devices = {{{"USB Serial Port COM9 (COM5)"}}};
  VectorList list;

  ScanComPorts(ports, list, [](const std::string&) {});

  // Leftover text would contain "COM9" after the USB wording, and COM9 would wrongly be listed as
  // a second port.
  EXPECT_EQ(list.entries, (std::vector<std::string>{kRefresh, "COM5"}));
  EXPECT_EQ(list.selected, 1);
}

}  // namespace
