#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "tests/discovery/scan_fakes.h"

namespace {

constexpr int32_t kSize = 512;
constexpr size_t kGuard = 16;
constexpr char kGuardByte = 0x5a;

// A 512-byte lookup buffer with guard bytes on both sides to catch writes outside it.
struct GuardedBuffer {
  std::array<char, kGuard + kSize + kGuard> bytes;

  GuardedBuffer() {
    bytes.fill(kGuardByte);
    std::fill_n(Data(), kSize, '\0');
  }
  char* Data() { return bytes.data() + kGuard; }
  std::string Text() { return std::string(Data(), strnlen(Data(), kSize)); }
  bool GuardsIntact() const {
    const auto isGuard = [](char byte) { return byte == kGuardByte; };
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, isGuard) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), isGuard);
  }
};

// A friendly name that holds "(COM5)" and is padded to exactly `length` bytes.
std::string NameOfLength(size_t length) {
  std::string name = "USB Serial Port (COM5)";
  name.resize(length, 'x');
  return name;
}

struct LookupCase {
  const char* title;
  std::optional<std::vector<PresentDevice>> devices;
  std::string portName;
  bool found;
  std::string text;  // the buffer's text when found
};

void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.title;
}

class FindPortFriendlyNameTable : public testing::TestWithParam<LookupCase> {};

TEST_P(FindPortFriendlyNameTable, FindsAndCuts) {
  const LookupCase& c = GetParam();
  TablePorts ports;
  ports.devices = c.devices;
  GuardedBuffer buffer;

  EXPECT_EQ(FindPortFriendlyName(buffer.Data(), kSize, c.portName.c_str(), ports), c.found);
  if (c.found) {
    EXPECT_EQ(buffer.Text(), c.text);
  }
  EXPECT_TRUE(buffer.GuardsIntact());
}

const std::vector<PresentDevice> kNoDevices;

INSTANTIATE_TEST_SUITE_P(
    Cases, FindPortFriendlyNameTable,
    testing::Values(
        LookupCase{
            "CutInFrontOfPort", {{{"USB Serial Port (COM5)"}}}, "COM5", true, "USB Serial Port "},
        LookupCase{"OtherPortOnly", {{{"Communications Port (COM1)"}}}, "COM5", false, ""},
        LookupCase{"NoDevices", kNoDevices, "COM5", false, ""},
        LookupCase{"ListNotObtainable", std::nullopt, "COM5", false, ""},
        LookupCase{"PortNameCaseMatters", {{{"USB Serial Port (COM5)"}}}, "com5", false, ""},
        LookupCase{"FirstMatchingDeviceWins",
                   {{{"Communications Port (COM3)"},
                     {"USB-SERIAL CH340 (COM5)"},
                     {"USB Serial Port (COM5)"}}},
                   "COM5",
                   true,
                   "USB-SERIAL CH340 "},
        LookupCase{"Com1FoundInsideCom10",
                   {{{"USB Serial Port (COM10)"}, {"Communications Port (COM1)"}}},
                   "COM1",
                   true,
                   "USB Serial Port "},
        LookupCase{"FirstOccurrenceInName", {{{"Dual COM2 port COM2"}}}, "COM2", true, "Dual"},
        LookupCase{"UnnamedDeviceSkipped",
                   {{{std::nullopt}, {"USB Serial Port (COM5)"}}},
                   "COM5",
                   true,
                   "USB Serial Port "},
        LookupCase{"NameOf511BytesFits", {{{NameOfLength(511)}}}, "COM5", true, "USB Serial Port "},
        LookupCase{"NameOf512BytesDoesNotFit", {{{NameOfLength(512)}}}, "COM5", false, ""},
        LookupCase{"TooLongNameSkippedNextMatches",
                   {{{NameOfLength(600)}, {"USB Serial Port (COM5)"}}},
                   "COM5",
                   true,
                   "USB Serial Port "},
        LookupCase{"PortAtStartLeavesEmptyText", {{{"COM5 USB Serial Port"}}}, "COM5", true, ""},
        LookupCase{"EmptyPortNameMatchesFirstName", {{{"USB Serial Port (COM5)"}}}, "", true, ""},
        LookupCase{"EmptyPortNameMatchesUnnamedDevice", std::vector<PresentDevice>{PresentDevice{}},
                   "", true, ""},
        LookupCase{"EmptyPortNameWithoutDevices", kNoDevices, "", false, ""}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.title; });

TEST(FindPortFriendlyName, NameThatDoesNotFitLeavesBufferAsItWas) {
  TablePorts ports;
  ports.devices = {{{"Communications Port (COM1)"}, {NameOfLength(512)}}};
  GuardedBuffer buffer;

  EXPECT_FALSE(FindPortFriendlyName(buffer.Data(), kSize, "COM5", ports));
  EXPECT_EQ(buffer.Text(), "Communications Port (COM1)");
  EXPECT_TRUE(std::all_of(buffer.Data() + 26, buffer.Data() + kSize, [](char b) { return !b; }));
}

TEST(FindPortFriendlyName, BufferWithoutRoomWritesNothing) {
  TablePorts ports;
  ports.devices = {{{"USB Serial Port (COM5)"}}};
  GuardedBuffer buffer;

  EXPECT_FALSE(FindPortFriendlyName(buffer.Data(), 0, "", ports));
  EXPECT_TRUE(buffer.GuardsIntact());
}

TEST(FindPortFriendlyName, TakesAFreshDeviceListEachTime) {
  TablePorts ports;
  ports.devices = {{{"Communications Port (COM1)"}}};
  GuardedBuffer first;
  EXPECT_FALSE(FindPortFriendlyName(first.Data(), kSize, "COM5", ports));

  ports.devices = {{{"USB Serial Port (COM5)"}}};
  GuardedBuffer second;
  EXPECT_TRUE(FindPortFriendlyName(second.Data(), kSize, "COM5", ports));
  EXPECT_EQ(ports.deviceListsHanded, 2);
}

}  // namespace
