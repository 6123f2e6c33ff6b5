// The port scan and the friendly-name lookup over port lists made from the fuzz input: the
// lookup never writes outside its 512-byte buffer and leaves there the part of the first
// matching friendly name in front of the port name; the scan lists "刷新" first, then the
// USB serial ports in port map order, and selects the last entry or logs the no-device line.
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
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/ports_provider.h"
#include "serial/port_discovery.h"
#include "text/tool_error.h"

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr std::string_view kRefresh = "\xcb\xa2\xd0\xc2";  // 刷新
// 检测不到设备，请确认已安装USB驱动并已插入设备
constexpr std::string_view kNoDeviceLine =
    "\xbc\xec\xb2\xe2\xb2\xbb\xb5\xbd\xc9\xe8\xb1\xb8\xa3\xac\xc7\xeb\xc8\xb7\xc8\xcf\xd2\xd1"
    "\xb0\xb2\xd7\xb0\x55\x53\x42\xc7\xfd\xb6\xaf\xb2\xa2\xd2\xd1\xb2\xe5\xc8\xeb\xc9\xe8\xb1\xb8";
constexpr std::string_view kUsbSerialMark = "USB Serial Por";

struct MapEntry {
  std::string portName;
  bool unreadable = false;
};

class FuzzPorts : public PortsProvider {
 public:
  std::vector<MapEntry> portMap;
  std::optional<std::vector<PresentDevice>> devices = std::vector<PresentDevice>{};

  std::unique_ptr<PortMapReader> OpenPortMap() override {
    return std::make_unique<Reader>(portMap);
  }
  std::optional<std::vector<PresentDevice>> PresentPortDevices() override { return devices; }

 private:
  // Value names are the entries' positions.
  class Reader : public PortMapReader {
   public:
    explicit Reader(const std::vector<MapEntry>& entries) : entries_(entries) {}
    std::vector<std::string> ValueNames() override {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < entries_.size(); ++i) names.push_back(std::to_string(i));
      return names;
    }
    std::string ReadPortName(const std::string& valueName) override {
      const MapEntry& entry = entries_.at(std::stoul(valueName));
      if (entry.unreadable) throw ToolError("Invalid data type for '" + valueName + "'");
      return entry.portName;
    }

   private:
    const std::vector<MapEntry>& entries_;
  };
};

class RecordingList : public PortListControl {
 public:
  std::vector<std::string> entries;
  std::vector<int> selections;
  int clears = 0;

  void Clear() override {
    FUZZ_REQUIRE(entries.empty());  // the scan empties the list before adding anything
    ++clears;
  }
  void Add(const std::string& entry) override {
    FUZZ_REQUIRE(clears == 1);
    entries.push_back(entry);
  }
  int Count() override { return static_cast<int>(entries.size()); }
  void SetSelected(int index) override { selections.push_back(index); }
};

std::string Filled(std::string_view text, std::size_t length) {
  return text.size() >= length ? std::string(text)
                               : std::string(length - text.size(), 'x') + std::string(text);
}

FuzzPorts PortsFrom(FuzzedDataProvider& input) {
  FuzzPorts ports;
  while (input.remaining_bytes() > 0) {
    const std::string record = input.ConsumeRandomLengthString(kBufferSize + 16);
    if (record.empty()) continue;
    const std::string_view text = std::string_view(record).substr(1);
    std::vector<PresentDevice>* devices = ports.devices ? &*ports.devices : nullptr;
    switch (record.front()) {
      case 'P':
        ports.portMap.push_back({std::string(text), false});
        break;
      case 'E':
        ports.portMap.push_back({std::string(text), true});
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

// What the lookup must leave in the buffer for `portName`, or nothing when it must fail.
// The buffer starts empty; a device whose name cannot be read or does not fit leaves the
// buffer as the previous device left it.
std::optional<std::string> ExpectedFriendlyText(const FuzzPorts& ports, std::string_view portName) {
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

void CheckLookup(FuzzPorts& ports, const std::string& portName) {
  // On the heap at its exact size, so that a write past its end is caught.
  const auto buffer = std::make_unique<char[]>(kBufferSize);
  const bool found = FindPortFriendlyName(buffer.get(), kBufferSize, portName.c_str(), ports);
  const std::optional<std::string> expected = ExpectedFriendlyText(ports, portName);
  FUZZ_REQUIRE(found == expected.has_value());
  if (found)
    FUZZ_REQUIRE(std::string_view(buffer.get(), strnlen(buffer.get(), kBufferSize)) == *expected);
}

void CheckScan(FuzzPorts& ports) {
  std::vector<std::string> expectedEntries{std::string(kRefresh)};
  int found = 0;
  bool failed = false;
  for (const MapEntry& entry : ports.portMap) {
    if (entry.unreadable) {
      failed = true;
      break;
    }
    const std::optional<std::string> text = ExpectedFriendlyText(ports, entry.portName);
    if (!text) continue;
    ++found;
    if (text->find(kUsbSerialMark) != std::string::npos) expectedEntries.push_back(entry.portName);
  }

  RecordingList list;
  std::vector<std::string> logs;
  bool threw = false;
  try {
    ScanComPorts(ports, list, [&logs](const std::string& line) { logs.push_back(line); });
  } catch (const ToolError&) {
    threw = true;
  }

  FUZZ_REQUIRE(threw == failed);
  FUZZ_REQUIRE(list.clears == 1);
  FUZZ_REQUIRE(list.entries == expectedEntries);
  if (failed) {
    FUZZ_REQUIRE(list.selections.empty() && logs.empty());
  } else if (found == 0) {
    FUZZ_REQUIRE(list.selections.empty());
    FUZZ_REQUIRE(logs == std::vector<std::string>{std::string(kNoDeviceLine)});
  } else {
    FUZZ_REQUIRE(list.selections == std::vector<int>{static_cast<int>(list.entries.size()) - 1});
    FUZZ_REQUIRE(logs.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  FuzzPorts ports = PortsFrom(input);
  for (const MapEntry& entry : ports.portMap) CheckLookup(ports, entry.portName);
  CheckScan(ports);
  return 0;
}
