#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_device.h"

// A port's connection to the module through the serial device, for one unit or for units that
// follow one another at once: lines go out whole, and replies are read as they arrive (a reply
// ends at its first line break, not 50 ms later). Everything it keeps is bounded, however long
// and fast the module sends.
class PortLink {
 public:
  using Clock = std::chrono::steady_clock;

  // A reply ends this long after its last byte when no line break comes; the line is quiet
  // after this long without a byte.
  static constexpr int kReplyGapMs = 50;
  // The most of one reply that is kept; a longer reply is cut here (it is never a good one).
  static constexpr std::size_t kMaxReplyBytes = 1024;

  explicit PortLink(const std::string& devicePath);
  ~PortLink();  // closes
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  // Nothing when open; otherwise the message, as the window's error box gives it (code page
  // 936, "串口打开失败" and the cause). Opening empties what came before it.
  std::optional<std::string> Open();
  bool IsOpen() const { return device_.IsOpen(); }

  // False when the device is gone, or when the write failed otherwise (LossCause tells why).
  bool Send(std::string_view line);

  enum class Read {
    kReply,    // a whole reply
    kSilent,   // no byte within the time
    kLost,     // the device is gone; `reply` holds what came before
    kEndless,  // bytes kept coming for `timeoutMs` after the first without ending a reply
  };
  // Waits up to `timeoutMs` for a reply's first byte; the reply is every byte up to and
  // including the first line feed, or up to kReplyGapMs without a further byte, and must end
  // within `timeoutMs` of its first byte. Bytes after the line feed wait for the next call.
  Read ReadReply(int timeoutMs, std::string& reply);

  enum class Quiet { kQuiet, kNeverQuiet, kLost };
  enum class Since {
    kNow,           // the quiet is counted from the call
    kLastActivity,  // from the last byte received, the last line sent, or the opening
  };
  // Passes each piece of what arrives to `heard` (bytes left over from the last reply first)
  // until `quietMs` pass without a byte, counted from `since`: with kLastActivity a line that
  // has already been quiet that long is quiet at once when nothing waits to be read. After a
  // byte it counts from that byte. kNeverQuiet when `limit` comes first.
  Quiet WaitQuiet(int quietMs, Clock::time_point limit,
                  const std::function<void(const std::string&)>& heard, Since since = Since::kNow);

  // What has arrived and not been taken as a reply, without waiting for more. False when the
  // device is gone.
  bool TakeArrived(std::string& bytes);

  // Whether the device is still there, found by reading what has arrived without waiting; the
  // bytes wait for the next read. False when it is gone or the read failed.
  bool StillThere();

  // Spends `ms` passing each piece of what arrives to `received`; false when the device is
  // gone.
  bool Listen(int ms, const std::function<void(const std::string&)>& received);

  // Waits (up to a second) until the device has sent everything written, then releases it.
  // Does nothing when closed.
  void Close();

  // Why the device was lost, when reading or writing failed with an error the system named
  // (UTF-8); empty for a device that is gone (unplugged).
  const std::string& LossCause() const { return lossCause_; }

 private:
  // Whether a read went well; keeps the system's reason of a read error for LossCause.
  bool ReadWentWell(SerialStatus status);
  // Reads what arrives within `waitMs` into `buffer` (SerialDevice::kMaxChunk bytes), noting
  // when bytes came as the line's last activity.
  SerialStatus ReadSome(char* buffer, std::size_t& got, int waitMs);

  std::string name_;
  SerialDevice device_;
  std::string pending_;  // bytes read and not yet taken (at most two chunks)
  std::string lossCause_;
  Clock::time_point lastActivity_;  // the last byte received, line sent, or the opening
};
