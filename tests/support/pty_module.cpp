/*
 * Plays the device end of a serial line over a pseudo terminal: what Send writes to the master,
 * the port reads from the slave, and the other way round. Incoming bytes are read either by the
 * caller in Receive and Drain, or by the thread in Record, which cuts them into lines, stamps them
 * and may answer through Send. The recorded lines are shared between threads under mutex_, and a
 * byte in stopPipe_ is what ends the recorder's wait.
 */
#include "tests/support/pty_module.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/posix/fd_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd`; false when `deadline` passes first.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
  // A hang-up counts as false too, so the reading loops end on it as they do on a timeout.
  return WaitForFd(fd, events, -1, deadline) == FdWake::kReady;
}

}  // namespace

PtyModule::PtyModule() {
  ownFolder_.emplace();
  LinkSlave(ownFolder_->Path(), kPortName);
}

PtyModule::PtyModule(const std::string& deviceFolder, const std::string& portName) {
  LinkSlave(deviceFolder, portName);
}

void PtyModule::LinkSlave(const std::string& deviceFolder, const std::string& portName) {
  // The pair keeps a descriptor of the slave itself, so the master reads no hang-up while the
  // port is closed; the port opens the slave by name, as it would an adapter.
  if (!pty_.OpenNew()) throw std::runtime_error("no pseudo terminal");
  // "/tmp/x" and "/tmp/x/" both give the link /tmp/x/ttyPTY0.
  folder_ = deviceFolder.ends_with('/') ? deviceFolder : deviceFolder + "/";
  link_ = folder_ + portName;
  // Throws when the name already exists in the folder.
  std::filesystem::create_symlink(pty_.SlavePath(), link_);
}

PtyModule::~PtyModule() {
  // Also joins the recorder: destroying a std::thread that is still joinable ends the program.
  Unplug();
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
}

void PtyModule::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(Master(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The pty takes no more for now. The result is ignored, because the write is tried again
      // either way.
      WaitFd(Master(), POLLOUT, Clock::now() + std::chrono::seconds(1));
    } else if (!(n < 0 && errno == EINTR)) {
      throw std::runtime_error("write to the pty master failed");
    }
  }
}

// One deadline covers the whole call. The result may be shorter than count after a timeout or
// hang-up, or longer, since a read takes whatever is there, up to 4096 bytes.
std::string PtyModule::Receive(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < count && WaitFd(Master(), POLLIN, deadline)) {
    const ssize_t n = ::read(Master(), buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return bytes;
}

std::string PtyModule::Drain(std::chrono::milliseconds quiet) {
  std::string bytes;
  char buffer[4096];
  // Unlike in Receive, the deadline is renewed on each pass, so a steady sender keeps this going.
  while (WaitFd(Master(), POLLIN, Clock::now() + quiet)) {
    const ssize_t n = ::read(Master(), buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return bytes;
}

void PtyModule::RecordLines(std::function<std::string(const std::string&)> answer) {
  // The answer and the pipe must be in place before the thread starts, as Record uses both without
  // the lock.
  answer_ = std::move(answer);
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("no pipe");
  recorder_ = std::thread([this] { Record(); });
}

std::vector<PtyModule::Line> PtyModule::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<PtyModule::Line> PtyModule::WaitForLines(std::size_t count,
                                                     const std::function<void()>& pump) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // A timeout is not reported: the caller has to check how many lines came back.
  while (Lines().size() < count && Clock::now() < deadline) {
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Lines();
}

void PtyModule::Record() {
  char buffer[4096];
  for (;;) {
    const FdWake wake = WaitForFd(Master(), POLLIN, stopPipe_[0], std::nullopt);
    if (wake == FdWake::kStopped || wake == FdWake::kError) return;
    if (wake == FdWake::kHangup) {  // a hang-up or error without data: do not spin
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const ssize_t got = ::read(Master(), buffer, sizeof buffer);
    if (got <= 0) continue;
    // Lines completed by one read share this time; a line split over two reads gets the time of
    // the second.
    const auto now = Clock::now();
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      for (std::string& line : assembler_.Feed({buffer, static_cast<std::size_t>(got)})) {
        lines_.push_back({std::move(line), now});
        // Called with mutex_ held, so the answer function must not call Lines or WaitForLines on
        // this module.
        if (answer_) reply += answer_(lines_.back().bytes);
      }
    }
    // Sent after the lock is released, so a write that has to wait does not block Lines.
    if (!reply.empty()) Send(reply);
  }
}

void PtyModule::StopRecording() {
  // Covers a recorder that was never started and one already stopped.
  if (!recorder_.joinable()) return;
  (void)!::write(stopPipe_[1], "x", 1);
  // The pipe is closed only after the join, since the recorder waits on its read end until then.
  recorder_.join();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  stopPipe_[0] = stopPipe_[1] = -1;
}

void PtyModule::Unplug() {
  // The recorder reads from and writes to the master, so it must be gone before the master closes.
  StopRecording();
  pty_.HangUp();
}
