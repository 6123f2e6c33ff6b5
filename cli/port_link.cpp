/*
 * Exchanges text with a serial device: Open, then Send with ReadReply or Listen, then Close.
 * Received bytes gather in pending_, from which ReadReply cuts one reply at a time. What follows a
 * newline stays there for the next ReadReply or Listen, so no byte is dropped between calls.
 */
#include "cli/port_link.h"

#include <chrono>

#include "serial/open_failure.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDrainLimitMs = 1000;

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounded up, so 0.3 ms left gives 1 and not 0; zero is kept for a deadline that has passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PortLink::PortLink(const std::string& devicePath)
    : name_(SplitDevicePath(devicePath).name), device_(SplitDevicePath(devicePath).folder) {}

PortLink::~PortLink() {
  device_.Close();
}

std::optional<std::string> PortLink::Open() {
  const SerialStatus status = device_.Open(name_);
  if (status == SerialStatus::kOk) return std::nullopt;
  return OpenFailureText(status, device_.DevicePath(name_), device_.LastError());
}

bool PortLink::Send(std::string_view line) {
  return device_.WriteAll(line.data(), line.size()) == SerialStatus::kOk;
}

PortLink::Read PortLink::ReadReply(int timeoutMs, std::string& reply) {
  reply.clear();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[SerialDevice::kMaxChunk];
  for (;;) {
    // Looked for before reading: if "OK\nERR\n" arrives at once, this call returns "OK\n" and the
    // next finds "ERR\n" without waiting.
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      reply = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return Read::kReply;
    }
    // Before the first byte: the reply timeout; after it: the gap that ends a reply.
    const int waitMs = pending_.empty() ? MillisecondsUntil(deadline) : kReplyGapMs;
    std::size_t got = 0;
    if (device_.ReadAvailable(buffer, sizeof buffer, got, waitMs) != SerialStatus::kOk) {
      // The caller gets the part received before the failure, and pending_ is left empty because
      // reply was cleared above.
      reply.swap(pending_);
      return Read::kLost;
    }
    // Nothing came within the wait: silence if no byte has arrived at all, otherwise the end of a
    // reply without a newline.
    if (got == 0) {
      if (pending_.empty()) return Read::kSilent;
      reply.swap(pending_);
      return Read::kReply;
    }
    pending_.append(buffer, got);
  }
}

bool PortLink::Listen(int ms, const std::function<void(const std::string&)>& received) {
  // Bytes left by ReadReply arrived earlier, so they are delivered first, even when ms is 0.
  if (!pending_.empty()) {
    received(pending_);
    pending_.clear();
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  char buffer[SerialDevice::kMaxChunk];
  for (;;) {
    const int left = MillisecondsUntil(deadline);
    if (left == 0) return true;
    std::size_t got = 0;
    const SerialStatus status = device_.ReadAvailable(buffer, sizeof buffer, got, left);
    // Delivered before the status is looked at, so bytes that came with a failed read still reach
    // the caller.
    if (got > 0) received(std::string(buffer, got));
    if (status != SerialStatus::kOk) return false;
  }
}

void PortLink::Close() {
  // Allows up to 1000 ms for sending to finish; the destructor closes without this wait.
  device_.WaitUntilSent(kDrainLimitMs);
  device_.Close();
}
