#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/port_details.h"
#include "station/wire/port_catalog.h"

// An adapter plugged in that is no slot of the station: the window shows it muted, and no unit
// ever runs on it.
struct OtherAdapter {
  std::string name;         // the port's name ("ttyUSB3", "COM9")
  std::string usbLocation;  // where it is plugged in, to map it to a slot; may be empty

  bool operator==(const OtherAdapter&) const = default;
};

// What one look at the system found.
struct AdaptersNow {
  // Each slot's port now, in the slots' order; none where its adapter is not there.
  std::vector<std::optional<ResolvedPort>> slots;
  std::vector<OtherAdapter> others;
};

// Where the slots' adapters are, each found as the station found it at its start (a slot named
// by its USB location follows its adapter to whatever port the system gives it this time), among
// `ports` (every serial port now). `listed` are the adapters the window lists: each that no slot
// has is another.
AdaptersNow FindAdapters(const std::vector<std::string>& slotPorts,
                         const std::vector<PortDetails>& ports,
                         const std::vector<PortDetails>& listed);
