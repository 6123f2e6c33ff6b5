/*
 * Opens a pseudo terminal, links its slave under a temporary folder and plays the device on the
 * master. The master does not block, so Send, Receive and Drain wait with poll and then move as
 * many bytes as the terminal takes or has. Unplug closes the master, and the destructor calls it
 * after removing the link and then the folder, which must be empty by then.
 */
#include "tests/serial/pty_module.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Waits for `events` on `fd`; false when `timeoutMs` passes first.
bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs);
    // A hangup or error on the descriptor counts as ready too; the read or write that follows
    // finds out which it is.
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, because poll takes a negative timeout as waiting forever. With 0 it still
  // reports bytes that are already there.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtyModule::PtyModule() {
  int slave = -1;
  char name[64] = {};
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // The port opens the slave itself, as it would an adapter nobody else holds.
  ::close(slave);
  slavePath_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  char folder[] = "/tmp/bleconf-pty-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = std::string(folder) + "/";
  link_ = folder_ + kPortName;
  if (::symlink(slavePath_.c_str(), link_.c_str()) != 0) {
    throw std::runtime_error("symlink failed");
  }
}

PtyModule::~PtyModule() {
  ::unlink(link_.c_str());
  ::rmdir(folder_.c_str());
  Unplug();
}

void PtyModule::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    // The terminal may take only part of the bytes; the rest goes in the next round.
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      WaitFd(master_, POLLOUT, 1000);
    } else if (!(n < 0 && errno == EINTR)) {
      throw std::runtime_error("write to the pty master failed");
    }
  }
}

std::string PtyModule::Receive(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < count && WaitFd(master_, POLLIN, MillisecondsLeft(deadline))) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    // Linux reports EIO on a master whose slave nobody holds open; the loop then ends with the
    // bytes read so far.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return bytes;
}

std::string PtyModule::Drain(std::chrono::milliseconds quiet) {
  std::string bytes;
  char buffer[4096];
  // The quiet time starts anew after each read, so a steady stream keeps this going.
  while (WaitFd(master_, POLLIN, static_cast<int>(quiet.count()))) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return bytes;
}

void PtyModule::Unplug() {
  if (master_ >= 0) ::close(master_);
  // Lets the destructor call this again after a test has unplugged, without closing a descriptor
  // number that is in use elsewhere by then.
  master_ = -1;
}
