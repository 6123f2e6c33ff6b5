#include "sim/session.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/posix/fd_wait.h"
#include "sim/line_assembler.h"
#include "sim/replies.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes all of `bytes` to the non-blocking master: kReady when written, kStopped when asked
// to stop meanwhile, another FdWake when the master broke.
FdWake WriteAll(int fd, std::string_view bytes, int stopFd) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return FdWake::kError;
    const FdWake wait = WaitForFd(fd, POLLOUT, stopFd, std::nullopt);
    if (wait != FdWake::kReady) return wait;
  }
  return FdWake::kReady;
}

// Sleeps `ms`, ending early when the stop signal comes; false then.
bool PauseMs(int ms, int stopFd) {
  return PauseUnlessStopped(stopFd, Clock::now() + std::chrono::milliseconds(ms));
}

// Sends the reply, in two halves `splitMs` apart when asked to.
FdWake SendReply(const std::string& reply, int splitMs, int master, int stopFd) {
  if (splitMs <= 0) return WriteAll(master, reply, stopFd);
  const std::string_view whole = reply;
  const size_t half = whole.size() / 2;
  const FdWake wait = WriteAll(master, whole.substr(0, half), stopFd);
  if (wait != FdWake::kReady) return wait;
  if (!PauseMs(splitMs, stopFd)) return FdWake::kStopped;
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
    const FdWake wait = WaitForFd(pty.Master(), POLLIN, stopFd, wake);
    if (wait == FdWake::kStopped) return finish(SessionEnd::kStopped);
    if (wait == FdWake::kTimeout && nextStream && Clock::now() >= *nextStream) {
      // A full buffer (nobody reading) drops the kilobyte, as a wire would.
      [[maybe_unused]] const ssize_t sent = ::write(pty.Master(), kilobyte.data(), kilobyte.size());
      *nextStream += kStreamEvery;
      if (*nextStream < Clock::now()) nextStream = Clock::now() + kStreamEvery;
      continue;
    }
    if (wait == FdWake::kTimeout) return finish(SessionEnd::kHungUp);
    if (wait != FdWake::kReady) return finish(SessionEnd::kFailed);  // a hang-up or an error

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
      if (options.replyDelayMs > 0 && !PauseMs(options.replyDelayMs, stopFd)) {
        return finish(SessionEnd::kStopped);
      }
      std::string reply = ReplyTo(WithoutLineEnd(line));
      if (options.doubleReply) reply += reply;
      const FdWake sent = SendReply(reply, options.splitMs, pty.Master(), stopFd);
      if (sent == FdWake::kStopped) return finish(SessionEnd::kStopped);
      if (sent != FdWake::kReady) return finish(SessionEnd::kFailed);
    }
  }
}
