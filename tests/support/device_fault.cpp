#include "tests/support/device_fault.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

// The one descriptor on `path` that is not in `before`; -1 when there is not exactly one.
int PortDescriptor(const std::string& path, const std::set<int>& before) {
  std::set<int> added;
  for (const int fd : DescriptorsOn(path)) {
    if (before.count(fd) == 0) added.insert(fd);
  }
  return added.size() == 1 ? *added.begin() : -1;
}

}  // namespace

std::set<int> DescriptorsOn(const std::string& path) {
  std::set<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) {
      found.insert(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

bool MakeReadsFail(const std::string& path, const std::set<int>& before) {
  const int port = PortDescriptor(path, before);
  if (port < 0) return false;
  const int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (writeOnly < 0) return false;
  const bool swapped = dup3(writeOnly, port, O_CLOEXEC) >= 0;
  close(writeOnly);
  return swapped;
}

WriteFault::WriteFault(const std::string& path, const std::set<int>& before)
    : port_(PortDescriptor(path, before)) {
  if (port_ < 0) return;
  // The device opened for reading only: a write through it fails with EBADF, while a wait or a
  // read on it is one on the device itself, whichever of the two descriptions a wait already
  // under way holds. The port holds the device exclusively; that is lifted for this one open.
  ioctl(port_, TIOCNXCL);
  readOnly_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ioctl(port_, TIOCEXCL);
  if (readOnly_ < 0) return;
  // The copy keeps the port's own open device, with its lock, for Restore.
  saved_ = fcntl(port_, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0 && dup3(readOnly_, port_, O_CLOEXEC) < 0) {
    close(saved_);
    saved_ = -1;
  }
}

WriteFault::~WriteFault() {
  Restore();
  if (readOnly_ >= 0) close(readOnly_);
}

void WriteFault::Restore() {
  if (saved_ < 0) return;
  // Only while the number still holds the read-only device: a port closed since may have left
  // it to another file (a port opens its device for reading and writing).
  const int flags = fcntl(port_, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) dup3(saved_, port_, O_CLOEXEC);
  close(saved_);
  saved_ = -1;
}
