#include "sim/session.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "sim/line_assembler.h"
#include "sim/replies.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { kReady, kStopped, kTimeout, kBroken };

// Waits for `events` on `fd`, for the stop signal, or until `deadline`.
Wait WaitFor(int fd, short events, int stopFd, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::kBroken;
    if (fds[1].revents != 0) return Wait::kStopped;
    if (ready == 0) return Wait::kTimeout;
    return (fds[0].revents & events) != 0 ? Wait::kReady : Wait::kBroken;
  }
}

// Writes all of `bytes` to the non-blocking master; kStopped when asked to stop meanwhile.
Wait WriteAll(int fd, std::string_view bytes, int stopFd) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Wait::kBroken;
    const Wait wait = WaitFor(fd, POLLOUT, stopFd, std::nullopt);
    if (wait != Wait::kReady) return wait;
  }
  return Wait::kReady;
}

// Sleeps `ms`, ending early when the stop signal comes; false then.
bool PauseUnlessStopped(int ms, int stopFd) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return true;
    pollfd stop = {stopFd, POLLIN, 0};
    const int ready = ::poll(&stop, 1, static_cast<int>(left.count()));
    if (ready > 0) return false;
    if (ready < 0 && errno != EINTR) return true;
  }
}

// Sends the reply, in two halves `splitMs` apart when asked to.
Wait SendReply(const std::string& reply, int splitMs, int master, int stopFd) {
  if (splitMs <= 0) return WriteAll(master, reply, stopFd);
  const std::string_view whole = reply;
  const size_t half = whole.size() / 2;
  Wait wait = WriteAll(master, whole.substr(0, half), stopFd);
  if (wait != Wait::kReady) return wait;
  if (!PauseUnlessStopped(splitMs, stopFd)) return Wait::kStopped;
  return WriteAll(master, whole.substr(half), stopFd);
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

SessionEnd RunSession(const SimOptions& options, PtyPair& pty, RecordFile& record, int stopFd,
                      Clock::time_point start) {
  LineAssembler assembler;
  long linesSeen = 0;
  long linesAnswerable = 0;
  std::optional<Clock::time_point> hangupAt;
  if (options.hangupAfterMs) hangupAt = start + std::chrono::milliseconds(*options.hangupAfterMs);

  const auto finish = [&](SessionEnd end) {
    const std::string rest = assembler.TakeRest();
    if (!rest.empty() && !record.Append(MillisecondsSince(start), rest)) end = SessionEnd::kFailed;
    if (end == SessionEnd::kHungUp) pty.HangUp();
    return end;
  };

  // A module that never stops sending: 1 KiB every 2 ms, no line break, whatever is read.
  constexpr auto kStreamEvery = std::chrono::milliseconds(2);
  const std::string kilobyte(1024, 'x');
  std::optional<Clock::time_point> nextStream;

  std::array<char, 4096> buffer;
  for (;;) {
    std::optional<Clock::time_point> wake = hangupAt;
    if (nextStream && (!wake || *nextStream < *wake)) wake = nextStream;
    const Wait wait = WaitFor(pty.Master(), POLLIN, stopFd, wake);
    if (wait == Wait::kStopped) return finish(SessionEnd::kStopped);
    if (wait == Wait::kTimeout && nextStream && Clock::now() >= *nextStream) {
      // A full buffer (nobody reading) drops the kilobyte, as a wire would.
      [[maybe_unused]] const ssize_t sent = ::write(pty.Master(), kilobyte.data(), kilobyte.size());
      *nextStream += kStreamEvery;
      if (*nextStream < Clock::now()) nextStream = Clock::now() + kStreamEvery;
      continue;
    }
    if (wait == Wait::kTimeout) return finish(SessionEnd::kHungUp);
    if (wait == Wait::kBroken) return finish(SessionEnd::kFailed);

    const ssize_t n = ::read(pty.Master(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return finish(SessionEnd::kFailed);
    const double receivedMs = MillisecondsSince(start);

    for (const std::string& line : assembler.Feed({buffer.data(), static_cast<size_t>(n)})) {
      if (!record.Append(receivedMs, line)) return finish(SessionEnd::kFailed);
      if (options.hangupAfterLines && ++linesSeen >= *options.hangupAfterLines) {
        assembler.TakeRest();  // what came after the last line comes after the unplug
        return finish(SessionEnd::kHungUp);
      }
      ++linesAnswerable;
      if (options.streamAfterLines && linesAnswerable >= *options.streamAfterLines) {
        if (!nextStream) nextStream = Clock::now();
        continue;
      }
      if (options.silent || (options.answerLines && linesAnswerable > *options.answerLines)) {
        continue;
      }
      if (options.replyDelayMs > 0 && !PauseUnlessStopped(options.replyDelayMs, stopFd)) {
        return finish(SessionEnd::kStopped);
      }
      std::string reply = ReplyTo(WithoutLineEnd(line));
      if (options.doubleReply) reply += reply;
      const Wait sent = SendReply(reply, options.splitMs, pty.Master(), stopFd);
      if (sent == Wait::kStopped) return finish(SessionEnd::kStopped);
      if (sent != Wait::kReady) return finish(SessionEnd::kFailed);
    }
  }
}
