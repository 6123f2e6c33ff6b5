/*
 * Matches the slots' configured ports with the adapters present now, then gathers the listed
 * adapters that no slot has. The slots must all be looked up first, as an adapter counts as
 * another only when no found slot has its device.
 */
#include "station/line/slot_adapters.h"

#include <algorithm>
#include <filesystem>
#include <variant>

namespace {

// Two paths may name one device, as a symbolic link does; paths that cannot be compared count as
// different.
bool SameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

AdaptersNow FindAdapters(const std::vector<std::string>& slotPorts,
                         const std::vector<PortDetails>& ports,
                         const std::vector<PortDetails>& listed) {
  AdaptersNow now;
  for (const std::string& slotPort : slotPorts) {
    auto found = FindSlotPort(slotPort, ports);
    if (auto* port = std::get_if<ResolvedPort>(&found);
        port != nullptr && DeviceExists(port->devicePath)) {
      now.slots.emplace_back(std::move(*port));
    } else {
      // The empty entry keeps the result aligned by index with slotPorts.
      now.slots.emplace_back(std::nullopt);
    }
  }
  for (const PortDetails& adapter : listed) {
    const bool aSlot = std::any_of(now.slots.begin(), now.slots.end(), [&](const auto& slot) {
      return slot && SameDevice(slot->devicePath, adapter.devicePath);
    });
    if (!aSlot) now.others.push_back({adapter.name, adapter.usbLocation});
  }
  return now;
}
