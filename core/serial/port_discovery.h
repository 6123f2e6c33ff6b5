#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ports_provider.h"

// The first entry of the port list after every scan; choosing it starts a new scan.
inline constexpr std::string_view kRefreshEntry = "\xcb\xa2\xd0\xc2";  // 刷新

// The port list control cbb_COM as the scan sees it.
class PortListControl {
 public:
  virtual ~PortListControl() = default;
  // Removes every entry and empties the text field; no selection is left.
  virtual void Clear() = 0;
  virtual void Add(const std::string& entry) = 0;
  virtual int Count() = 0;
  // Selects from the program: shows the entry, raises no selection event.
  virtual void SetSelected(int index) = 0;
};

// Fills the list with "刷新" and the USB serial ports present; logs the no-device line when
// no port's device is found. Throws ToolError when a port map entry cannot be read.
void ScanComPorts(PortsProvider& ports, PortListControl& list,
                  const std::function<void(const std::string&)>& AddLog);

// Looks up the friendly name of the first present device that contains portName; on true
// the buffer holds that name cut in front of the port name. A port name found at the very
// start of the name leaves the empty text, as there is nothing in front of it.
bool FindPortFriendlyName(char* buffer, int32_t size, const char* portName, PortsProvider& ports);
