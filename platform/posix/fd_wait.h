#pragma once

#include <chrono>
#include <optional>

// The one wait of the POSIX pieces that move bytes through a descriptor (the serial device, the
// module simulator, the tests' pseudo-terminal module and child processes): a descriptor's
// readiness, a stop signal (a descriptor that becomes readable: an eventfd or a pipe), and a
// deadline, together.

// What ended a WaitForFd.
enum class FdWake {
  kReady,    // the descriptor has one of the events asked for
  kStopped,  // the stop descriptor became readable; it wins over everything else
  kTimeout,  // the deadline passed first
  kHangup,   // the descriptor reports only a hang-up or an error (POLLHUP, POLLERR)
  kError,    // the wait itself failed, or the descriptor is not open (errno EBADF); errno tells
};

// Waits until `fd` has one of `events` (POLLIN, POLLOUT), `stopFd` becomes readable, or
// `deadline` passes (none: without limit). Either descriptor may be -1: it is not watched. A
// wait interrupted by a signal goes on towards the same deadline.
FdWake WaitForFd(int fd, short events, int stopFd,
                 std::optional<std::chrono::steady_clock::time_point> deadline);

// Waits until `deadline` unless `stopFd` becomes readable first; false then. A wait that fails
// ends the pause early (true).
bool PauseUnlessStopped(int stopFd, std::chrono::steady_clock::time_point deadline);
