#pragma once

#include <string>
#include <vector>

#include "platform/port_holders.h"
#include "platform/serial_device.h"

// Why a port could not be opened, as the serial device and the system report it.
struct OpenFailure {
  SerialStatus status = SerialStatus::kOpenFailed;
  std::string devicePath;           // the device that was tried (code page 936 bytes)
  int error = 0;                    // errno of the failing call
  std::vector<PortHolder> holders;  // for kHeld: who has the device open, when seen
};

// The open failure's message (code page 936): "串口打开失败" on the first line, unchanged, and
// on the second the cause in plain words with the device path. The second line ends in an
// ASCII full stop, so the error box adds none after it.
std::string OpenFailureMessage(const OpenFailure& failure);

// The message of a failed SerialDevice::Open, as StartComm raises it: OpenFailureMessage for
// the causes above (looking up who holds a held device), the component's own texts for a
// device that is no character device, for refused queues and for a missing stop signal.
std::string OpenFailureText(SerialStatus status, const std::string& devicePath, int error);
