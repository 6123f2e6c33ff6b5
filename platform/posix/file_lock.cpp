#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/system_error.h"

// flock(): the lock belongs to the open file and ends when the last descriptor of it closes,
// which the system does for a process that dies. The holder is read from /proc/locks, where
// the system lists every flock with the process that took it and the file's device and inode.

namespace {

// The process that holds a flock on the file `info` describes, from the lock table's text:
// lines such as "3: FLOCK  ADVISORY  WRITE 4711 fd:01:1835020 0 EOF". 0 when none is listed.
long FlockHolder(const std::string& table, const struct stat& info) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  const std::string inodeOnly = ":" + std::to_string(info.st_ino);
  long sameInode = 0;
  int sameInodeCount = 0;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") continue;  // a process waiting for the lock, not holding it
    fields >> mode >> access >> pid >> file;
    if (kind != "FLOCK") continue;
    const long id = std::strtol(pid.c_str(), nullptr, 10);
    if (id <= 0) continue;
    if (file == wanted) return id;
    // Some file systems list a device number that stat() does not show (overlays).
    if (file.size() > inodeOnly.size() &&
        file.compare(file.size() - inodeOnly.size(), inodeOnly.size(), inodeOnly) == 0) {
      sameInode = id;
      ++sameInodeCount;
    }
  }
  return sameInodeCount == 1 ? sameInode : 0;
}

std::string ProgramOf(long pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name;
}

}  // namespace

struct FileLock::Handle {
  int fd = -1;
};

FileLock::FileLock() : handle_(std::make_unique<Handle>()) {}

FileLock::~FileLock() {
  if (handle_->fd >= 0) ::close(handle_->fd);  // ends the lock
}

long FileLock::OwnProcessId() {
  return static_cast<long>(::getpid());
}

FileLock::Result FileLock::Lock(const std::string& path) {
  holder_ = {};
  cause_.clear();
  if (handle_->fd >= 0) {
    cause_ = SystemErrorTextUtf8({EBUSY, std::generic_category()});
    return Result::kFailed;
  }
  // O_NONBLOCK: a FIFO at the path must not stop the program here; it is refused below.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    cause_ = SystemErrorTextUtf8(LastSystemError());
    return Result::kFailed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    cause_ = SystemErrorTextUtf8(LastSystemError());
    ::close(fd);
    return Result::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    cause_ = "not a regular file";
    return Result::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      cause_ = SystemErrorTextUtf8({error, std::generic_category()});
      ::close(fd);
      return Result::kFailed;
    }
    std::ifstream in("/proc/locks");
    std::stringstream table;
    table << in.rdbuf();
    holder_.pid = FlockHolder(table.str(), info);
    if (holder_.pid != 0) holder_.program = ProgramOf(holder_.pid);
    ::close(fd);
    return Result::kHeld;
  }
  handle_->fd = fd;
  return Result::kLocked;
}
