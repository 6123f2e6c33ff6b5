#include "station/wire/port_catalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/command_lines.h"
#include "serial/port_discovery.h"
#include "text/trim.h"

namespace {

// The system's ports for one listing. The window's scan asks for the present devices once for
// each port it names, and a description once more: a fresh read of the system each time, which
// grows with the square of the adapters plugged in (a station of 16 reads it some 34 times a
// look). Within one listing the devices are read once.
class OneListing : public PortsProvider {
 public:
  explicit OneListing(PortsProvider& system) : system_(system) {}

  std::unique_ptr<PortMapReader> OpenPortMap() override { return system_.OpenPortMap(); }

  std::optional<std::vector<PresentDevice>> PresentPortDevices() override {
    if (!devices_) devices_ = system_.PresentPortDevices();
    return *devices_;
  }

 private:
  PortsProvider& system_;
  std::optional<std::optional<std::vector<PresentDevice>>> devices_;  // once read
};

std::string Description(const std::string& portName, PortsProvider& ports) {
  // The window keeps the blank in front of "(port)".
  return TrimText(FindPortFriendlyName(portName, ports).value_or(""));
}

constexpr std::string_view kUsbPrefix = "usb:";

// The text with its ASCII letters small: how locations and the "usb:" in front of one compare.
std::string SmallLetters(std::string_view text) {
  std::string small(text);
  for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return small;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A port name as its key: see KeyOf.
std::string NameKey(std::string name) {
  for (const std::string_view folder : {std::string_view("/dev/"), std::string_view("\\\\.\\")}) {
    if (StartsWith(name, folder)) name = name.substr(folder.size());
  }
  const std::string small = SmallLetters(name);
  const bool comPort =
      StartsWith(small, "com") && small.size() > 3 &&
      std::all_of(small.begin() + 3, small.end(), [](char c) { return c >= '0' && c <= '9'; });
  return comPort ? small : name;
}

// The text with each control character shown as \xNN, for a message.
std::string Visible(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 characters stay whole; 0x1B becomes \x1B.
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 0x0F];
  }
  return shown;
}

// Where each port on USB is plugged in now, for a message.
std::string LocationsNow(const std::vector<PortDetails>& ports) {
  std::string list;
  for (const PortDetails& port : ports) {
    if (port.usbLocation.empty()) continue;
    list += (list.empty() ? "" : ", ") + port.usbLocation + " (" + port.name + ")";
  }
  return list.empty() ? "no port on USB now" : "plugged in now: " + list;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // With the error argument, a path that cannot be looked up counts as another file instead of
  // throwing.
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

std::vector<ListedPort> ListPorts(const SystemPaths& paths, bool all) {
  return ListPortsAmong(paths, all, ReadPortDetails(paths));
}

std::vector<ListedPort> ListPortsAmong(const SystemPaths& paths, bool all,
                                       std::vector<PortDetails> ports) {
  const std::unique_ptr<PortsProvider> system = MakeSystemPorts(paths);
  OneListing listing(*system);
  const PortScan scan = ScanPorts(listing);
  if (scan.failure) throw *scan.failure;
  std::vector<ListedPort> listed;
  for (PortDetails& details : ports) {
    const bool shownByWindow =
        std::find(scan.usbPorts.begin(), scan.usbPorts.end(), details.name) != scan.usbPorts.end();
    if (!all && !shownByWindow) continue;
    std::string description = Description(details.name, listing);
    listed.push_back({std::move(details), std::move(description)});
  }
  return listed;
}

std::variant<ResolvedPort, std::string> ResolvePort(const std::string& argument,
                                                    const SystemPaths& paths) {
  return ResolvePortAmong(argument, ReadPortDetails(paths));
}

std::variant<ResolvedPort, std::string> ResolvePortAmong(const std::string& argument,
                                                         const std::vector<PortDetails>& ports) {
  if (!IsDevicePath(argument)) {
    for (const PortDetails& port : ports) {
      if (SamePortName(port.name, argument)) {
        return ResolvedPort{port.name, port.devicePath, port.serialNumber};
      }
    }
    return "unknown port '" + argument + "' (see bleconf-cli list --all, or give a device path)";
  }
  if (!DeviceExists(argument)) return "no device at '" + argument + "'";
  for (const PortDetails& port : ports) {
    // The plain comparison comes first; the file system is asked only when the spellings differ,
    // as with a symbolic link to the device.
    if (port.devicePath == argument || SameFile(port.devicePath, argument)) {
      // The serial number comes from the listed port, but label and path stay as the user wrote
      // them.
      return ResolvedPort{argument, argument, port.serialNumber};
    }
  }
  // A device that exists but is not among the ports is still accepted, without a serial number.
  return ResolvedPort{argument, argument, ""};
}

std::variant<SlotPort, std::string> ParseSlotPort(const std::string& text) {
  const std::string trimmed(TrimBlanks(text));
  if (trimmed.empty()) return std::string("no port given (a port name, or usb:<location>)");
  const bool control = std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (control) return "'" + Visible(trimmed) + "' holds a control character";
  if (SmallLetters(std::string_view(trimmed).substr(0, kUsbPrefix.size())) != kUsbPrefix) {
    return SlotPort{false, trimmed};
  }
  const std::string location(TrimBlanks(std::string_view(trimmed).substr(kUsbPrefix.size())));
  if (location.empty()) {
    return std::string("'usb:' names no USB location (bleconf-cli list --all shows each port's)");
  }
  return SlotPort{true, location};
}

SlotKey KeyOf(const SlotPort& port) {
  if (port.byUsbLocation) return {true, SmallLetters(port.text)};
  return {false, NameKey(port.text)};
}

std::variant<ResolvedPort, std::string> FindSlotPort(const std::string& text,
                                                     const std::vector<PortDetails>& ports) {
  const auto parsed = ParseSlotPort(text);
  if (const std::string* why = std::get_if<std::string>(&parsed)) return *why;
  const SlotPort& slot = std::get<SlotPort>(parsed);
  if (!slot.byUsbLocation) return ResolvePortAmong(slot.text, ports);
  const SlotKey key = KeyOf(slot);
  const PortDetails* found = nullptr;
  for (const PortDetails& port : ports) {
    if (port.usbLocation.empty() || KeyOf({true, port.usbLocation}) != key) continue;
    if (found != nullptr) {
      // Never guess between two ports: the slot would get either adapter.
      return "USB location " + slot.text + " is shared by " + found->name + " and " + port.name +
             "; name the port instead";
    }
    found = &port;
  }
  if (found == nullptr) {
    return "no adapter at USB location " + slot.text + " (" + LocationsNow(ports) + ")";
  }
  return ResolvedPort{found->name, found->devicePath, found->serialNumber};
}
