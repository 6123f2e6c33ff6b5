#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/posix/fd_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// A port name may only name an entry of the device folder itself.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Hands a device back: drops unsent output so that close() cannot wait for it to drain, lifts
// the exclusive mode (or the port could not be opened again) and closes, which also ends the
// flock. Results are not examined: the descriptor may belong to a device that is gone.
void ReleaseDevice(int fd) {
  const int saved = errno;
  ::tcflush(fd, TCIOFLUSH);
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
  errno = saved;
}

// The line of the module: raw bytes, 19200 bit/s, 8N1, no flow control of any kind, DTR and
// RTS off. Fields not named here keep what the driver reports. A driver that rejects a value
// still gives an open port, so outcomes are not examined (a pseudo terminal has no modem
// lines and answers the TIOCMBIC with ENOTTY).
void SetUpLine(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);  // also clears OPOST, or "\r\n" would go out as "\r\r\n"
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
}

// What a read or a write answers once the device is gone: EIO from a terminal whose other
// side went away (a hung-up line, a pty whose master closed), ENXIO or ENODEV from a USB
// adapter that is being removed. Any other error is one of its own, with the device still
// there.
bool IsGoneError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// Why open() failed, as far as the operator can act on it.
SerialStatus OpenFailureOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return SerialStatus::kNoPermission;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return SerialStatus::kNoSuchDevice;
    case EBUSY:  // the terminal's exclusive mode, set by the program that holds it
      return SerialStatus::kHeld;
    default:
      return SerialStatus::kOpenFailed;
  }
}

}  // namespace

std::string SystemDeviceFolder() {
  return "/dev/";
}

DevicePathParts SplitDevicePath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {SystemDeviceFolder(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool IsDevicePath(const std::string& text) {
  return text.find('/') != std::string::npos;
}

bool DeviceExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool SamePortName(const std::string& a, const std::string& b) {
  return a == b;
}

// The open device and the workers' stop signal (an eventfd); -1 while closed.
struct SerialDevice::Handles {
  int fd = -1;
  int stopFd = -1;
};

SerialDevice::SerialDevice(std::string deviceFolder)
    : deviceFolder_(std::move(deviceFolder)), handles_(std::make_unique<Handles>()) {
  if (deviceFolder_.empty() || deviceFolder_.back() != '/') deviceFolder_ += '/';
}

SerialDevice::~SerialDevice() {
  Close();
}

SerialStatus SerialDevice::Fail(SerialStatus status, int error) {
  lastError_ = error;
  errno = error;
  return status;
}

SerialStatus SerialDevice::Open(const std::string& portName) {
  if (IsOpen()) return Fail(SerialStatus::kOpenFailed, EBUSY);
  if (!IsPlainName(portName)) return Fail(SerialStatus::kNoSuchDevice, ENOENT);
  const std::string path = DevicePath(portName);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(OpenFailureOf(errno), errno);

  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    CloseKeepingErrno(fd);
    return Fail(SerialStatus::kOpenFailed, errno);
  }
  if (!S_ISCHR(info.st_mode)) {
    ::close(fd);
    return Fail(SerialStatus::kNotCharDevice, ENOTTY);
  }
  // flock keeps out every other process that asks, root included; TIOCEXCL also keeps out
  // programs that open without asking, except root. A device without TIOCEXCL is still used.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    CloseKeepingErrno(fd);
    return Fail(errno == EWOULDBLOCK ? SerialStatus::kHeld : SerialStatus::kOpenFailed, errno);
  }
  // A character device without terminal settings (/dev/null, a sound card) is no serial line:
  // everything written to it would vanish as if the module had taken it.
  termios probe{};
  if (::tcgetattr(fd, &probe) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error == ENOTTY ? SerialStatus::kNotSerialDevice : SerialStatus::kOpenFailed,
                error);
  }
  ::ioctl(fd, TIOCEXCL);

  // Set the line up first, then empty both directions: whatever came in before the open,
  // under the old settings or not, is never read.
  SetUpLine(fd);
  ::tcflush(fd, TCIOFLUSH);

  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    const int error = errno;
    ReleaseDevice(fd);
    return Fail(SerialStatus::kStopSignalFailed, error);
  }
  handles_->fd = fd;
  handles_->stopFd = stopFd;
  lastError_ = 0;
  return SerialStatus::kOk;
}

namespace {

// Waits for bytes until `deadline` (none: without limit) and reads what is there, at most
// `capacity`. kOk with `n` bytes (0 when the deadline passed first), kStopped, kHangup, or
// kReadError with errno kept.
SerialStatus ReadSome(int fd, int stopFd, std::optional<Clock::time_point> deadline, char* buffer,
                      std::size_t capacity, std::size_t& n) {
  n = 0;
  for (;;) {
    switch (WaitForFd(fd, POLLIN, stopFd, deadline)) {
      case FdWake::kStopped:
        return SerialStatus::kStopped;
      case FdWake::kTimeout:
        return SerialStatus::kOk;
      case FdWake::kHangup:
        return SerialStatus::kHangup;
      case FdWake::kError:
        return SerialStatus::kReadError;
      case FdWake::kReady:
        break;
    }
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got > 0) {
      n = static_cast<std::size_t>(got);
      return SerialStatus::kOk;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // End of file is a hung-up terminal.
    if (got == 0 || IsGoneError(errno)) return SerialStatus::kHangup;
    return SerialStatus::kReadError;
  }
}

}  // namespace

SerialStatus SerialDevice::ReadChunk(char* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  std::optional<Clock::time_point> deadline;  // none until the first byte
  for (;;) {
    std::size_t n = 0;
    const SerialStatus status =
        ReadSome(handles_->fd, handles_->stopFd, deadline, buffer + got, capacity - got, n);
    if (status == SerialStatus::kStopped) {
      got = 0;
      return status;
    }
    got += n;
    if (status != SerialStatus::kOk || n == 0 || got == capacity) return status;
    deadline = Clock::now() + std::chrono::milliseconds(kChunkGapMs);
  }
}

SerialStatus SerialDevice::ReadAvailable(char* buffer, std::size_t capacity, std::size_t& got,
                                         int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return ReadSome(handles_->fd, handles_->stopFd, deadline, buffer, capacity, got);
}

SerialStatus SerialDevice::WriteAll(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(handles_->fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      switch (WaitForFd(handles_->fd, POLLOUT, handles_->stopFd, std::nullopt)) {
        case FdWake::kReady:
        case FdWake::kTimeout:
          continue;
        case FdWake::kStopped:
          return SerialStatus::kStopped;
        case FdWake::kHangup:
          return SerialStatus::kHangup;
        case FdWake::kError:
          return SerialStatus::kWriteError;
      }
    }
    // A write that takes nothing without an error is a hung-up terminal, as end of file is.
    if (n == 0 || IsGoneError(errno)) return SerialStatus::kHangup;
    return SerialStatus::kWriteError;
  }
  return SerialStatus::kOk;
}

bool SerialDevice::WaitUntilSent(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int waiting = 0;
    if (::ioctl(handles_->fd, TIOCOUTQ, &waiting) != 0) return false;
    if (waiting == 0) return true;
    if (Clock::now() >= deadline) return false;
    ::usleep(2000);
  }
}

bool SerialDevice::IsOpen() const {
  return handles_->fd >= 0;
}

void SerialDevice::Stop() {
  if (handles_->stopFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(handles_->stopFd, &one, sizeof one);
  }
  if (handles_->fd >= 0) ::tcflush(handles_->fd, TCOFLUSH);
}

void SerialDevice::Close() {
  if (handles_->fd < 0) return;
  ReleaseDevice(handles_->fd);
  ::close(handles_->stopFd);
  handles_->fd = -1;
  handles_->stopFd = -1;
}
