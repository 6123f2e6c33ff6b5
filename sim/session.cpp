#include "sim/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/posix/fd_wait.h"
#include "sim/line_assembler.h"
#include "sim/record.h"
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

namespace {

// Which module, if any, sits in the adapter, and what the record says about it. Without a
// control FIFO module 1 is seated for good and the record keeps its plain form.
class Seat {
 public:
  explicit Seat(bool tracked) : tracked_(tracked), module_(tracked ? 0 : 1), modules_(module_) {}

  bool Tracked() const { return tracked_; }
  long Module() const { return module_; }
  bool Seated() const { return module_ != 0; }

  // The fields that end a line's record entry: who received it.
  std::string EntryFields() const {
    if (!tracked_) return {};
    return Seated() ? ", \"module\": " + std::to_string(module_) : ", \"removed\": true";
  }

  // Puts a new module in; false when one is seated already (nothing changes then).
  bool SeatNew() {
    if (Seated()) return false;
    module_ = ++modules_;
    return true;
  }
  // Takes the module out; false when none is seated.
  bool Remove() {
    if (!Seated()) return false;
    module_ = 0;
    return true;
  }

 private:
  bool tracked_;
  long module_;   // the seated module's number, 0 while none is seated
  long modules_;  // modules seated so far
};

// What one poll of the port, the control FIFO and the stop signal found.
struct Readiness {
  bool stopped = false;
  bool input = false;    // the master has bytes
  bool control = false;  // the control FIFO has bytes
  bool broken = false;   // the master hung up or failed, or the poll itself failed
};

Readiness WaitForInput(int master, int controlFd, int stopFd,
                       std::optional<Clock::time_point> deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 60'000)));
    }
    pollfd fds[3] = {{stopFd, POLLIN, 0}, {master, POLLIN, 0}, {controlFd, POLLIN, 0}};
    const int n = ::poll(fds, 3, timeout);
    if (n < 0 && errno == EINTR) continue;
    Readiness ready;
    if (n < 0) {
      ready.broken = true;
      return ready;
    }
    if (n == 0 && deadline && Clock::now() < *deadline) continue;  // the 60 s cap
    ready.stopped = fds[0].revents != 0;
    ready.input = (fds[1].revents & POLLIN) != 0;
    ready.broken = !ready.input && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    ready.control = (fds[2].revents & POLLIN) != 0;
    return ready;
  }
}

}  // namespace

SessionEnd RunSession(const SimOptions& options, PtyPair& pty, RecordFile& record,
                      ControlFifo* control, int stopFd, Clock::time_point start) {
  LineAssembler assembler;
  Seat seat(control != nullptr);
  long linesSeen = 0;
  long linesAnswerable = 0;  // lines the seated module received
  std::optional<Clock::time_point> hangupAt;
  if (options.hangupAfterMs) hangupAt = start + std::chrono::milliseconds(*options.hangupAfterMs);

  // A module that never stops sending: 1 KiB every 2 ms, no line break, whatever is read.
  constexpr auto kStreamEvery = std::chrono::milliseconds(2);
  const std::string kilobyte(1024, 'x');
  std::optional<Clock::time_point> nextStream;

  // The bytes of an unfinished line go with the module that received them.
  const auto recordRest = [&]() {
    const std::string rest = assembler.TakeRest();
    return rest.empty() || record.Append(MillisecondsSince(start), rest, seat.EntryFields());
  };
  const auto finish = [&](SessionEnd end) {
    if (!recordRest()) end = SessionEnd::kFailed;
    if (end == SessionEnd::kHungUp) pty.HangUp();
    return end;
  };
  const auto seatNew = [&]() {
    if (!recordRest()) return false;
    if (!seat.SeatNew()) return true;
    linesAnswerable = 0;  // a new module: its own --answer-lines and --stream-after-lines
    nextStream.reset();
    return record.AppendEntry(EventEntry(MillisecondsSince(start), "seated", seat.Module()));
  };
  const auto remove = [&]() {
    if (!recordRest()) return false;
    const long module = seat.Module();
    if (!seat.Remove()) return true;
    nextStream.reset();  // a removed module sends nothing
    return record.AppendEntry(EventEntry(MillisecondsSince(start), "removed", module));
  };
  // Carries out what the control FIFO holds; false when the record cannot be written.
  const auto obeyControl = [&]() {
    if (control == nullptr) return true;
    for (const std::string& line : control->TakeLines()) {
      const ControlCommand command = ParseControlLine(line);
      if (command == ControlCommand::kSeat && !seatNew()) return false;
      if (command == ControlCommand::kRemove && !remove()) return false;
      if (command == ControlCommand::kUnknown) {
        std::fprintf(stderr, "bleconf-sim: --control: unknown line '%s' (remove or seat)\n",
                     JsonEscaped(line).c_str());
      }
    }
    return true;
  };

  if (seat.Tracked() && !options.startRemoved && !seatNew()) return finish(SessionEnd::kFailed);

  std::array<char, 4096> buffer;
  for (;;) {
    std::optional<Clock::time_point> wake = hangupAt;
    if (nextStream && (!wake || *nextStream < *wake)) wake = nextStream;
    const Readiness ready = WaitForInput(pty.Master(), control ? control->Fd() : -1, stopFd, wake);
    if (ready.stopped) return finish(SessionEnd::kStopped);
    if (ready.broken) return finish(SessionEnd::kFailed);
    const auto now = Clock::now();
    if (!ready.input) {
      if (ready.control && !obeyControl()) return finish(SessionEnd::kFailed);
      if (hangupAt && now >= *hangupAt) return finish(SessionEnd::kHungUp);
      if (nextStream && now >= *nextStream) {
        // A full buffer (nobody reading) drops the kilobyte, as a wire would.
        [[maybe_unused]] const ssize_t sent =
            ::write(pty.Master(), kilobyte.data(), kilobyte.size());
        *nextStream += kStreamEvery;
        if (*nextStream < Clock::now()) nextStream = Clock::now() + kStreamEvery;
      }
      continue;
    }

    const ssize_t n = ::read(pty.Master(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return finish(SessionEnd::kFailed);
    // The control FIFO is read after the port: a control line written before these bytes
    // reached the port has arrived by now, and takes effect before they are taken in.
    if (!obeyControl()) return finish(SessionEnd::kFailed);
    const double receivedMs = MillisecondsSince(start);

    for (const std::string& line : assembler.Feed({buffer.data(), static_cast<size_t>(n)})) {
      if (!record.Append(receivedMs, line, seat.EntryFields())) return finish(SessionEnd::kFailed);
      if (options.hangupAfterLines && ++linesSeen >= *options.hangupAfterLines) {
        assembler.TakeRest();  // what came after the last line comes after the unplug
        return finish(SessionEnd::kHungUp);
      }
      if (!seat.Seated()) continue;  // read and dropped: no module to answer it
      const long module = seat.Module();
      ++linesAnswerable;
      if (options.streamAfterLines && linesAnswerable >= *options.streamAfterLines) {
        if (!nextStream) nextStream = Clock::now();
        continue;
      }
      if (options.silent || (options.answerLines && linesAnswerable > *options.answerLines)) {
        continue;
      }
      if (options.replyDelayMs > 0) {
        if (!PauseMs(options.replyDelayMs, stopFd)) return finish(SessionEnd::kStopped);
        // A module taken out while it was about to answer never answers.
        if (!obeyControl()) return finish(SessionEnd::kFailed);
        if (seat.Module() != module) continue;
      }
      std::string reply = ReplyTo(WithoutLineEnd(line));
      if (options.doubleReply) reply += reply;
      const FdWake sent = SendReply(reply, options.splitMs, pty.Master(), stopFd);
      if (sent == FdWake::kStopped) return finish(SessionEnd::kStopped);
      if (sent != FdWake::kReady) return finish(SessionEnd::kFailed);
    }
  }
}
