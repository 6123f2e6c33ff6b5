#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_device.h"

// One unit's connection to the module through the serial device: lines go out whole, and
// replies are read as they arrive (a reply ends at its first line break, not 50 ms later).
class PortLink {
 public:
  // A reply ends this long after its last byte when no line break comes.
  static constexpr int kReplyGapMs = 50;

  explicit PortLink(const std::string& devicePath);
  ~PortLink();  // closes
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  // Nothing when open; otherwise the message, as the window's error box gives it (code page
  // 936, "串口打开失败" and the cause).
  std::optional<std::string> Open();

  // False when the device is gone.
  bool Send(std::string_view line);

  enum class Read { kReply, kSilent, kLost };
  // Waits up to `timeoutMs` for a reply's first byte; the reply is every byte up to and
  // including the first line feed, or up to kReplyGapMs without a further byte. Bytes after
  // the line feed wait for the next call.
  Read ReadReply(int timeoutMs, std::string& reply);

  // Spends `ms` passing each piece of what arrives to `received`; false when the device is
  // gone.
  bool Listen(int ms, const std::function<void(const std::string&)>& received);

  // Waits (up to a second) until the device has sent everything written, then releases it.
  void Close();

 private:
  std::string name_;
  SerialDevice device_;
  std::string pending_;  // bytes read after the end of the last reply
};
