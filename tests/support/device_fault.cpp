#include "tests/support/device_fault.h"

#include <fcntl.h>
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
  // Non-blocking, as the port's own descriptor is: a read finds nothing and waits again.
  if (port_ < 0 || pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return;
  // The copy keeps the port's open device, with its lock, for Restore.
  saved_ = fcntl(port_, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0 && dup3(pipe_[0], port_, O_CLOEXEC) < 0) {
    close(saved_);
    saved_ = -1;
  }
}

WriteFault::~WriteFault() {
  Restore();
  for (const int end : pipe_) {
    if (end >= 0) close(end);
  }
}

void WriteFault::Restore() {
  if (saved_ < 0) return;
  // Only while the number still holds the pipe: a port closed since may have left it to
  // another file.
  struct stat held {
  }, pipe{};
  if (fstat(port_, &held) == 0 && fstat(pipe_[0], &pipe) == 0 && held.st_dev == pipe.st_dev &&
      held.st_ino == pipe.st_ino) {
    dup3(saved_, port_, O_CLOEXEC);
  }
  close(saved_);
  saved_ = -1;
  // A read that began waiting on the pipe wakes, finds nothing on the device and waits there.
  const char wake = 0;
  [[maybe_unused]] const ssize_t n = write(pipe_[1], &wake, 1);
}
