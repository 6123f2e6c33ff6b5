#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace {

// A descriptor that is closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A hidden name beside the file, for mkstemp.
std::string TempTemplate(const std::string& path) {
  const auto nameStart = path.rfind('/') + 1;  // 0 when there is no folder part
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
}

// Root passes every access check, so an entry whose mode grants writing to nobody also
// counts as read-only, the way the read-only attribute stops everyone on Windows.
bool MayWrite(const std::string& path, const struct stat& info) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 && (info.st_mode & 0222) != 0;
}

// The process's umask, read without changing it (setting it would race other threads).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "Umask:") {
      unsigned int mask = 0;
      if (status >> std::oct >> mask) return static_cast<mode_t>(mask & 0777);
      break;
    }
  }
  return 022;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The permission bits the replacement gets: the old file's, or those of a newly created
// file; nothing when the target or its folder may not be written.
bool TargetMode(const std::string& path, mode_t& mode) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || !MayWrite(path, info)) return false;
    mode = info.st_mode & 07777;
    return true;
  }
  if (errno != ENOENT) return false;
  const std::string folder = FolderOf(path);
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
      !MayWrite(folder, folderInfo))
    return false;
  mode = 0666 & ~CurrentUmask();
  return true;
}

// Makes the rename itself survive a power cut; the new contents are already on disk.
void SyncFolder(const std::string& folder) {
  const FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

}  // namespace

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

bool ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  mode_t mode = 0;
  if (!TargetMode(path, mode)) return false;
  std::string temp = TempTemplate(path);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

std::string GetAppPath() {
  const std::string exe = ExecutablePath();
  return exe.substr(0, exe.rfind('/') + 1);
}
