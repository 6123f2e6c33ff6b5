// The port scan and the friendly-name lookup over port lists made from the fuzz input: the
// lookup gives the part of the first matching friendly name in front of the port name, names
// read as into the system's 512-byte buffer; the scan gives the USB serial ports in port map
// order and whether any port's device was found, or stops at an entry that cannot be read
// with what it found before it.
//
// Input: records, each ended by a backslash and one other byte (a doubled backslash stands
// for one). The first byte of a record says what it is, the rest is its text:
//   P  a port map entry holding that port name
//   E  a port map entry whose data cannot be read
//   D  a present device with that friendly name
//   N  a present device without a friendly name
//   L  a device whose friendly name is the text with 'x' in front, 511 bytes in all
//   M  the same, 512 bytes in all (one more than the buffer holds with its NUL)
//   !  the device list cannot be obtained

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "serial/port_discovery.h"
#include "tests/support/table_ports.h"

namespace {

// The system's friendly-name buffer, NUL included.
constexpr std::size_t kBufferSize = 512;
constexpr std::string_view kUsbSerialMark = "USB Serial Por";

std::string Filled(std::string_view text, std::size_t length) {
  return text.size() >= length ? std::string(text)
                               : std::string(length - text.size(), 'x') + std::string(text);
}

// Value names are the entries' positions.
void AddEntry(TablePorts& ports, std::string_view portName, bool unreadable) {
  ports.portMap.push_back(
      {std::to_string(ports.portMap.size()), std::string(portName), unreadable});
}

TablePorts PortsFrom(FuzzedDataProvider& input) {
  TablePorts ports;
  while (input.remaining_bytes() > 0) {
    const std::string record = input.ConsumeRandomLengthString(kBufferSize + 16);
    if (record.empty()) continue;
    const std::string_view text = std::string_view(record).substr(1);
    std::vector<PresentDevice>* devices = ports.devices ? &*ports.devices : nullptr;
    switch (record.front()) {
      case 'P':
        AddEntry(ports, text, false);
        break;
      case 'E':
        AddEntry(ports, text, true);
        break;
      case 'D':
        if (devices) devices->push_back({std::string(text)});
        break;
      case 'N':
        if (devices) devices->push_back({std::nullopt});
        break;
      case 'L':
        if (devices) devices->push_back({Filled(text, kBufferSize - 1)});
        break;
      case 'M':
        if (devices) devices->push_back({Filled(text, kBufferSize)});
        break;
      case '!':
        ports.devices.reset();
        break;
      default:
        break;
    }
  }
  return ports;
}

std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// What the lookup must give for `portName`, or nothing when it must fail. The system's
// buffer starts empty; a device whose name cannot be read or does not fit leaves it as the
// previous device left it.
std::optional<std::string> ExpectedFriendlyText(const TablePorts& ports,
                                                std::string_view portName) {
  if (!ports.devices) return std::nullopt;
  const std::string_view port = UpToNul(portName);
  std::string_view held;
  for (const PresentDevice& device : *ports.devices) {
    if (device.friendlyName && device.friendlyName->size() < kBufferSize)
      held = UpToNul(*device.friendlyName);
    const std::size_t at = held.find(port);
    if (at != std::string_view::npos) return std::string(held.substr(0, at == 0 ? 0 : at - 1));
  }
  return std::nullopt;
}

void CheckLookup(TablePorts& ports, const std::string& portName) {
  FUZZ_REQUIRE(FindPortFriendlyName(portName, ports) == ExpectedFriendlyText(ports, portName));
}

void CheckScan(TablePorts& ports) {
  std::vector<std::string> expectedPorts;
  bool expectedFound = false;
  std::optional<std::string> expectedFailure;
  for (const MapEntry& entry : ports.portMap) {
    if (entry.unreadable) {
      expectedFailure = "Invalid data type for '" + entry.valueName + "'";
      break;
    }
    const std::optional<std::string> text = ExpectedFriendlyText(ports, entry.portName);
    if (!text) continue;
    expectedFound = true;
    if (text->find(kUsbSerialMark) != std::string::npos) expectedPorts.push_back(entry.portName);
  }

  const PortScan scan = ScanPorts(ports);

  FUZZ_REQUIRE(scan.usbPorts == expectedPorts);
  FUZZ_REQUIRE(scan.deviceFound == expectedFound);
  FUZZ_REQUIRE(scan.failure.has_value() == expectedFailure.has_value());
  if (scan.failure) FUZZ_REQUIRE(scan.failure->Message() == *expectedFailure);
  FUZZ_REQUIRE(!ports.portMapOpen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TablePorts ports = PortsFrom(input);
  for (const MapEntry& entry : ports.portMap) CheckLookup(ports, entry.portName);
  CheckScan(ports);
  return 0;
}
