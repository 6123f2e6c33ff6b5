#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/port_details.h"
#include "platform/system_ports.h"

struct ListedPort {
  PortDetails details;
  std::string description;  // what the port's device is called, as the window derives it
};

// The ports the window lists (its scan's filter and order), or with `all` every serial port of
// the system. Throws ToolError when the port map cannot be read.
std::vector<ListedPort> ListPorts(const SystemPaths& paths, bool all);
// The same among `ports` (ReadPortDetails), already read.
std::vector<ListedPort> ListPortsAmong(const SystemPaths& paths, bool all,
                                       std::vector<PortDetails> ports);

// A --port argument made concrete.
struct ResolvedPort {
  std::string label;         // how output names it: the port name, or the path as given
  std::string devicePath;    // what is opened
  std::string serialNumber;  // the adapter's USB serial number, when the system shows one
};

// A port name as `list --all` shows it, or a path to a device that exists. Otherwise the
// message (UTF-8) why not.
std::variant<ResolvedPort, std::string> ResolvePort(const std::string& argument,
                                                    const SystemPaths& paths);
// The same among `ports` (ReadPortDetails), already read.
std::variant<ResolvedPort, std::string> ResolvePortAmong(const std::string& argument,
                                                         const std::vector<PortDetails>& ports);

// How a station's slot names its port: by name or device path, as --port takes it
// ("ttyUSB0", "/dev/ttyUSB0", "COM5"), or by where its adapter is plugged in, written
// "usb:<location>" with the location `list --all` shows (PortDetails::usbLocation), which
// stays the same when the system numbers its ports anew.
struct SlotPort {
  bool byUsbLocation = false;
  std::string text;  // the name or path, or the location without "usb:"; blanks around cut
};

// The slot's text read; the message (UTF-8) why it names no port otherwise.
std::variant<SlotPort, std::string> ParseSlotPort(const std::string& text);

// Which adapter a slot's port names, as far as its text alone tells: two slots with one key
// are on one adapter wherever the station runs. A USB location in small letters (locations are
// found without regard to ASCII case); a port name without its device folder (/dev/ttyUSB0 is
// ttyUSB0, \\.\COM12 is COM12), a COM port's in small letters (Windows names them in any case).
// Slots with different keys may still share an adapter (ttyUSB0 and the location it is plugged
// in at): only the system's ports tell that.
struct SlotKey {
  bool byUsbLocation = false;
  std::string text;

  bool operator==(const SlotKey&) const = default;
};
SlotKey KeyOf(const SlotPort& port);

// The port the slot's text names among `ports` now: the one plugged in at its USB location
// (its name is the label), or by name or path as ResolvePortAmong. Otherwise the message
// (UTF-8) why not: a malformed text, or no adapter (or more than one port) at the location.
// Locations are compared without regard to ASCII case.
std::variant<ResolvedPort, std::string> FindSlotPort(const std::string& text,
                                                     const std::vector<PortDetails>& ports);
