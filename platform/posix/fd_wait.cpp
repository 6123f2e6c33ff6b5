/*
 * Folds one poll() over a data descriptor and a stop descriptor into a single outcome, and builds
 * a stoppable pause from the same wait.
 */
#include "platform/posix/fd_wait.h"

#include <poll.h>

#include <cerrno>

#include "platform/time_left.h"

FdWake WaitForFd(int fd, short events, int stopFd,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    // Worked out again on each pass, so a wait resumed after EINTR gets only the time left.
    const int timeoutMs = deadline ? MillisecondsLeft(*deadline) : -1;
    // poll leaves an entry with a negative descriptor alone (its revents stay 0).
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return FdWake::kError;
    }
    if (fds[1].revents != 0) return FdWake::kStopped;
    if (ready == 0) return FdWake::kTimeout;
    // Tested before the hang-up: POLLIN together with POLLHUP gives kReady, so waiting bytes can
    // still be read.
    if ((fds[0].revents & events) != 0) return FdWake::kReady;
    if ((fds[0].revents & POLLNVAL) != 0) {
      errno = EBADF;
      return FdWake::kError;
    }
    return FdWake::kHangup;
  }
}

bool PauseUnlessStopped(int stopFd, std::chrono::steady_clock::time_point deadline) {
  return WaitForFd(-1, 0, stopFd, deadline) != FdWake::kStopped;
}
