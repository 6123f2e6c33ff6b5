/*
 * Opens or adopts a pseudo-terminal master and leaves it non-blocking and close-on-exec, with its
 * slave held open in raw mode. OpenNew goes through Adopt, and a failed step in Adopt goes through
 * HangUp.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

PtyPair::~PtyPair() {
  HangUp();
}

bool PtyPair::OpenNew() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  return Adopt(master);
}

bool PtyPair::Adopt(int masterFd) {
  // Ownership passes before any check, so a failed Adopt closes the caller's descriptor too.
  master_ = masterFd;
  std::array<char, 128> name{};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name.data(), name.size()) != 0) {
    HangUp();
    return false;
  }
  slavePath_ = name.data();
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || !OpenSlave()) {
    HangUp();
    return false;
  }
  return true;
}

bool PtyPair::OpenSlave() {
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return false;
  termios tio{};
  if (::tcgetattr(slave_, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  return ::tcsetattr(slave_, TCSANOW, &tio) == 0;
}

void PtyPair::HangUp() {
  // close can change errno, and Adopt's caller needs the failed step's value.
  const int saved = errno;
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  // A second HangUp, such as the destructor's, then closes nothing.
  slave_ = master_ = -1;
  errno = saved;
}
