/*
 * Sends lines to a serial device and cuts the bytes that come back into replies. Reads go through
 * ReadSome, which notes the time of activity, and ReadWentWell, which keeps the reason of a read
 * error. pending_ carries bytes between calls: ReadReply leaves there what follows a line break
 * and StillThere what it happened to read, and ReadReply, WaitQuiet, TakeArrived and Listen use
 * them up before reading anew. Open must succeed before lines are sent or read.
 */
#include "station/wire/port_link.h"

#include "platform/system_error.h"
#include "platform/time_left.h"
#include "serial/open_failure.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDrainLimitMs = 1000;

}  // namespace

PortLink::PortLink(const std::string& devicePath)
    : name_(SplitDevicePath(devicePath).name), device_(SplitDevicePath(devicePath).folder) {}

PortLink::~PortLink() {
  // This skips the wait for unsent bytes that PortLink::Close makes; call that first when the last
  // line must get out.
  device_.Close();
}

std::optional<std::string> PortLink::Open() {
  const SerialStatus status = device_.Open(name_);
  if (status == SerialStatus::kOk) {
    pending_.clear();
    lossCause_.clear();
    lastActivity_ = Clock::now();
    return std::nullopt;
  }
  return OpenFailureText(status, device_.DevicePath(name_), device_.LastError());
}

bool PortLink::ReadWentWell(SerialStatus status) {
  if (status == SerialStatus::kReadError) {
    // Fetched at once, before another system call can replace the last error. Any other status
    // leaves lossCause_ as it was.
    lossCause_ = SystemErrorTextUtf8(LastSystemError());
  }
  return status == SerialStatus::kOk;
}

SerialStatus PortLink::ReadSome(char* buffer, std::size_t& got, int waitMs) {
  const SerialStatus status = device_.ReadAvailable(buffer, SerialDevice::kMaxChunk, got, waitMs);
  if (got > 0) lastActivity_ = Clock::now();
  return status;
}

bool PortLink::Send(std::string_view line) {
  const SerialStatus status = device_.WriteAll(line.data(), line.size());
  lastActivity_ = Clock::now();
  if (status == SerialStatus::kWriteError) lossCause_ = SystemErrorTextUtf8(LastSystemError());
  return status == SerialStatus::kOk;
}

PortLink::Read PortLink::ReadReply(int timeoutMs, std::string& reply) {
  reply.clear();
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  Clock::time_point deadline = Clock::now() + timeout;  // for the first byte, then for the end
  bool begun = false;
  char buffer[SerialDevice::kMaxChunk];
  for (;;) {
    // Bytes left from an earlier call begin the reply too. The deadline restarts here, so a reply
    // that begins 900 ms into a timeout of 1000 ms still has 1000 ms to end.
    if (!pending_.empty() && !begun) {
      begun = true;
      deadline = Clock::now() + timeout;
    }
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      // reply never grows past kMaxReplyBytes, so the subtraction cannot wrap. The erase below
      // removes the whole line even when it was cut, so its rest is not read as the next reply.
      reply.append(pending_, 0, std::min(end + 1, kMaxReplyBytes - reply.size()));
      pending_.erase(0, end + 1);
      return Read::kReply;
    }
    // A reply without a line break yet: keep its first kMaxReplyBytes, drop the rest.
    reply.append(pending_, 0, std::min(pending_.size(), kMaxReplyBytes - reply.size()));
    pending_.clear();
    const int left = MillisecondsLeft(deadline);
    if (begun && left == 0) return Read::kEndless;
    // Before the first byte: the reply timeout; after it: the gap that ends a reply.
    const int waitMs = begun ? std::min(kReplyGapMs, left) : left;
    std::size_t got = 0;
    if (!ReadWentWell(ReadSome(buffer, got, waitMs))) {
      return Read::kLost;
    }
    if (got == 0) {
      if (!begun) return Read::kSilent;
      // A silence cut short by the deadline does not prove the end of a reply. With 1000 ms
      // allowed and the last byte after 980, the wait is only 20 ms and the result is kEndless.
      if (MillisecondsLeft(deadline) == 0 && waitMs < kReplyGapMs) return Read::kEndless;
      return Read::kReply;
    }
    pending_.assign(buffer, got);
  }
}

PortLink::Quiet PortLink::WaitQuiet(int quietMs, Clock::time_point limit,
                                    const std::function<void(const std::string&)>& heard,
                                    Since since) {
  Clock::time_point quietFrom = since == Since::kLastActivity ? lastActivity_ : Clock::now();
  if (!pending_.empty()) {
    heard(pending_);
    pending_.clear();
    // Leftover bytes count as activity now, even when the caller asked for kLastActivity.
    quietFrom = Clock::now();
  }
  char buffer[SerialDevice::kMaxChunk];
  for (;;) {
    const int left = MillisecondsLeft(limit);
    if (left == 0) return Quiet::kNeverQuiet;
    const Clock::time_point quietUntil = quietFrom + std::chrono::milliseconds(quietMs);
    std::size_t got = 0;
    // The reason first: passing the bytes on may change the system's last error.
    const bool wentWell =
        ReadWentWell(ReadSome(buffer, got, std::min(MillisecondsLeft(quietUntil), left)));
    if (got > 0) {
      heard(std::string(buffer, got));
      // This is the time ReadSome noted before heard ran, so a slow callback does not lengthen the
      // wait.
      quietFrom = lastActivity_;
    }
    if (!wentWell) return Quiet::kLost;
    if (got == 0 && Clock::now() >= quietUntil) return Quiet::kQuiet;
  }
}

bool PortLink::TakeArrived(std::string& bytes) {
  // The swap hands over the waiting bytes, and the clear then drops whatever the caller had in its
  // string.
  bytes.swap(pending_);
  pending_.clear();
  char buffer[SerialDevice::kMaxChunk];
  std::size_t got = 0;
  const bool wentWell = ReadWentWell(ReadSome(buffer, got, 0));
  bytes.append(buffer, got);
  return wentWell;
}

bool PortLink::StillThere() {
  char buffer[SerialDevice::kMaxChunk];
  std::size_t got = 0;
  const bool wentWell = ReadWentWell(ReadSome(buffer, got, 0));
  // Appended rather than assigned, since pending_ may still hold bytes nobody has taken.
  pending_.append(buffer, got);
  return wentWell;
}

bool PortLink::Listen(int ms, const std::function<void(const std::string&)>& received) {
  if (!pending_.empty()) {
    received(pending_);
    pending_.clear();
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  char buffer[SerialDevice::kMaxChunk];
  for (;;) {
    // Silence does not end the loop early: callers use this as a pause of fixed length.
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return true;
    std::size_t got = 0;
    const bool wentWell = ReadWentWell(ReadSome(buffer, got, left));
    if (got > 0) received(std::string(buffer, got));
    if (!wentWell) return false;
  }
}

void PortLink::Close() {
  if (!device_.IsOpen()) return;
  device_.WaitUntilSent(kDrainLimitMs);
  device_.Close();
}
