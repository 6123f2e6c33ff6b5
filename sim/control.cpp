#include "sim/control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "text/trim.h"

namespace {

constexpr std::size_t kLongestLine = 256;

}  // namespace

ControlFifo::~ControlFifo() {
  Remove();
}

bool ControlFifo::Make(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  path_ = path;
  struct stat info {};
  read_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The read end has to be open first: a non-blocking open for writing fails with ENXIO while a
  // FIFO has no reader.
  if (read_ >= 0) write_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (read_ < 0 || write_ < 0 || ::fstat(read_, &info) != 0) {
    // The calls in Remove can change errno, and the caller is to see why the setup failed.
    const int saved = errno;
    Remove();
    errno = saved;
    return false;
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

std::vector<std::string> ControlFifo::TakeLines() {
  std::vector<std::string> lines;
  if (read_ < 0) return lines;
  std::array<char, 512> buffer;
  for (;;) {
    const ssize_t n = ::read(read_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: all read (the FIFO's own write end keeps it from EOF)
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (c == '\n') {
        if (overlong_) {
          lines.push_back("?");
        } else if (std::string line(TrimBlanks(pending_)); !line.empty()) {
          lines.push_back(std::move(line));
        }
        pending_.clear();
        overlong_ = false;
      } else if (pending_.size() < kLongestLine) {
        pending_ += c;
      } else {
        overlong_ = true;
      }
    }
  }
  return lines;
}

void ControlFifo::Remove() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
  read_ = write_ = -1;
  if (path_.empty()) return;
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) &&
      (device_ == 0 || (info.st_dev == device_ && info.st_ino == inode_))) {
    ::unlink(path_.c_str());
  }
  path_.clear();
}

ControlCommand ParseControlLine(const std::string& line) {
  if (line == "remove") return ControlCommand::kRemove;
  if (line == "seat") return ControlCommand::kSeat;
  return ControlCommand::kUnknown;
}
