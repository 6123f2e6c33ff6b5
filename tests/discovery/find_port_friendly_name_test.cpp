/*
 * Feeds FindPortFriendlyName tables of present devices and checks the text it gives back: the part
 * of a matching friendly name in front of the port name, less the one character before it, or
 * nothing when no device matches. Most behaviour sits in one parameterised suite, where a case
 * holds the devices, the port name and the wanted text. The separate tests cover what a single
 * lookup can't show: text left in place when a name does not fit, a port name with a NUL inside,
 * and a device list that changes between calls.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "tests/support/table_ports.h"

namespace {

// A friendly name that holds "(COM5)" and is padded to exactly `length` bytes.
std::string NameOfLength(size_t length) {
  // These are 22 bytes, so a length below 22 would cut into "(COM5)" and the name would no longer
  // match for the intended reason.
  std::string name = "USB Serial Port (COM5)";
  name.resize(length, 'x');
  return name;
}

struct LookupCase {
  // Doubles as the test name, so it must be unique in the suite and made of letters, digits and
  // underscores.
  const char* title;
  // Nothing here means the list could not be obtained, which differs from a list that was obtained
  // and is empty.
  std::optional<std::vector<PresentDevice>> devices;
  std::string portName;
  std::optional<std::string> text;  // nothing: no device matches
};

void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.title;
}

class FindPortFriendlyNameTable : public testing::TestWithParam<LookupCase> {};

TEST_P(FindPortFriendlyNameTable, FindsAndCuts) {
  const LookupCase& c = GetParam();
  TablePorts ports;
  ports.devices = c.devices;

  // The lookup must run before the counter is checked: one call asks for exactly one device list,
  // whether or not it finds a match.
  EXPECT_EQ(FindPortFriendlyName(c.portName, ports), c.text);
  EXPECT_EQ(ports.deviceListsHanded, 1);
}

// Needed by name because a bare {} in a case would make the optional itself empty, the same as
// std::nullopt.
const std::vector<PresentDevice> kNoDevices;

// In "USB Serial Port (COM5)" the port name starts at index 17, and the text kept is the 16 bytes
// before the bracket. The character dropped need not be a bracket: "Dual COM2 port COM2" finds
// COM2 at index 5 and keeps the 4 bytes "Dual". At index 0 there is nothing to drop and the text
// is empty, which still counts as a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPortFriendlyNameTable,
    testing::Values(
        LookupCase{"CutInFrontOfPort", {{{"USB Serial Port (COM5)"}}}, "COM5", "USB Serial Port "},
        LookupCase{"OtherPortOnly", {{{"Communications Port (COM1)"}}}, "COM5", std::nullopt},
        LookupCase{"NoDevices", kNoDevices, "COM5", std::nullopt},
        LookupCase{"ListNotObtainable", std::nullopt, "COM5", std::nullopt},
        LookupCase{"PortNameCaseMatters", {{{"USB Serial Port (COM5)"}}}, "com5", std::nullopt},
        LookupCase{"FirstMatchingDeviceWins",
                   {{{"Communications Port (COM3)"},
                     {"USB-SERIAL CH340 (COM5)"},
                     {"USB Serial Port (COM5)"}}},
                   "COM5",
                   "USB-SERIAL CH340 "},
        LookupCase{"Com1FoundInsideCom10",
                   {{{"USB Serial Port (COM10)"}, {"Communications Port (COM1)"}}},
                   "COM1",
                   "USB Serial Port "},
        LookupCase{"FirstOccurrenceInName", {{{"Dual COM2 port COM2"}}}, "COM2", "Dual"},
        LookupCase{"UnnamedDeviceSkipped",
                   {{{std::nullopt}, {"USB Serial Port (COM5)"}}},
                   "COM5",
                   "USB Serial Port "},
        LookupCase{"NameOf511BytesFits", {{{NameOfLength(511)}}}, "COM5", "USB Serial Port "},
        LookupCase{"NameOf512BytesDoesNotFit", {{{NameOfLength(512)}}}, "COM5", std::nullopt},
        LookupCase{"NameEndsAtItsFirstNul",
                   {{{std::string("USB Serial Port\0(COM5)", 22)}}},
                   "COM5",
                   std::nullopt},
        LookupCase{"TooLongNameSkippedNextMatches",
                   {{{NameOfLength(600)}, {"USB Serial Port (COM5)"}}},
                   "COM5",
                   "USB Serial Port "},
        LookupCase{"PortAtStartLeavesEmptyText", {{{"COM5 USB Serial Port"}}}, "COM5", ""},
        LookupCase{"EmptyPortNameMatchesFirstName", {{{"USB Serial Port (COM5)"}}}, "", ""},
        LookupCase{"EmptyPortNameMatchesUnnamedDevice", std::vector<PresentDevice>{PresentDevice{}},
                   "", ""},
        LookupCase{"EmptyPortNameWithoutDevices", kNoDevices, "", std::nullopt}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.title; });

// A name that does not fit is not read: the search sees the name before it, which did not
// match, or the empty text before the first device, which only the empty port name matches.
TEST(FindPortFriendlyName, NameThatDoesNotFitLeavesTheTextBeforeIt) {
  TablePorts ports;
  ports.devices = {{{"Communications Port (COM1)"}, {NameOfLength(512)}}};
  EXPECT_EQ(FindPortFriendlyName("COM5", ports), std::nullopt);

  // With the long name alone, no earlier name is left to search, so an empty port name matches the
  // empty text.
  ports.devices = {{{NameOfLength(512)}}};
  EXPECT_EQ(FindPortFriendlyName("COM5", ports), std::nullopt);
  EXPECT_EQ(FindPortFriendlyName("", ports), "");
}

TEST(FindPortFriendlyName, PortNameEndsAtItsFirstNul) {
  TablePorts ports;
  ports.devices = {{{"USB Serial Port (COM5)"}}};
  // The explicit length of 9 carries the NUL and "junk" into the string; without it the literal
  // would end at the NUL and test nothing.
  EXPECT_EQ(FindPortFriendlyName(std::string("COM5\0junk", 9), ports), "USB Serial Port ");
}

TEST(FindPortFriendlyName, TakesAFreshDeviceListEachTime) {
  TablePorts ports;
  ports.devices = {{{"Communications Port (COM1)"}}};
  EXPECT_EQ(FindPortFriendlyName("COM5", ports), std::nullopt);

  // Replaces the table between the calls, so a list kept from the first call would miss COM5.
  ports.devices = {{{"USB Serial Port (COM5)"}}};
  EXPECT_EQ(FindPortFriendlyName("COM5", ports), "USB Serial Port ");
  EXPECT_EQ(ports.deviceListsHanded, 2);
}

}  // namespace
