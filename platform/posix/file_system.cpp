#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/codepage.h"

namespace {

// The most symbolic links followed from one path, as the kernel allows.
constexpr int kMostLinks = 40;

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

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);  // the whole path when there is no folder part
}

// The hidden name of a temporary beside the file, without mkstemp's six characters.
std::string TempPrefix(const std::string& name) {
  return "." + name + ".";
}

// A name mkstemp made from the prefix: six letters or digits after it.
bool IsTempName(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(
      entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

// The entry that the symbolic links starting at `path` lead to; the path itself when it is no
// link. The entry need not exist (a dangling link). Nothing when the links loop.
std::optional<std::string> FinalPath(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    current = target.starts_with('/') ? target : FolderOf(current) + "/" + target;
  }
  return std::nullopt;
}

// Root passes every access check, so an entry whose mode grants writing to nobody also
// counts as read-only, the way the read-only attribute stops everyone on Windows.
bool MayWrite(const std::string& path, const struct stat& info) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 && (info.st_mode & 0222) != 0;
}

bool FolderMayBeWritten(const std::string& folder) {
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && MayWrite(folder, info);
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

// Writes `size` bytes at `offset`; `done` tells how many reached the file, also on failure.
bool WriteAllAt(int fd, const char* bytes, std::size_t size, off_t offset, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the open regular file, up to kMostFileBytes.
std::optional<std::string> ReadAll(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMostFileBytes)
    return std::nullopt;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kMostFileBytes) return std::nullopt;  // it grew while being read
  }
}

// Makes the rename itself survive a power cut; the new contents are already on disk.
void SyncFolder(const std::string& folder) {
  const FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

// Removes the temporaries that saves of `target` left when they were killed between creating
// and renaming them. A save holds a lock on its temporary until the rename, and the system
// drops the lock when the process ends, so a temporary that can be locked is abandoned. (One
// that another copy of the tool created an instant before taking its lock could go too; that
// save then fails and is reported, and closing again repeats it.)
void RemoveAbandonedTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = TempPrefix(NameOf(target));
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> abandoned;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTempName(name, prefix)) continue;
    const FileDescriptor fd(
        openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() >= 0 && fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      abandoned.push_back(name);
  }
  for (const std::string& name : abandoned) unlinkat(dirfd(dir), name.c_str(), 0);
  closedir(dir);
}

// A temporary file in the target's folder, fsync, rename over the target, fsync the folder.
bool ReplaceByRename(const std::string& target, const std::string& bytes, mode_t mode) {
  RemoveAbandonedTemporaries(target);
  const std::string folder = FolderOf(target);
  std::string temp = folder + "/" + TempPrefix(NameOf(target)) + "XXXXXX";
  const FileDescriptor fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  // Held until the descriptor is closed, after the rename: marks the temporary as in use.
  flock(fd.get(), LOCK_EX);
  std::size_t done = 0;
  if (fchmod(fd.get(), mode) != 0 || !WriteAllAt(fd.get(), bytes.data(), bytes.size(), 0, done) ||
      fsync(fd.get()) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

// Puts the old bytes back after a failed overwrite: the first `changed` bytes, and the length.
void RestoreOldBytes(int fd, const std::string& old, std::size_t changed) {
  std::size_t done = 0;
  WriteAllAt(fd, old.data(), changed, 0, done);
  if (ftruncate(fd, static_cast<off_t>(old.size())) == 0) fsync(fd);
}

// Overwrites the file where it stands (its folder takes no temporary file); see the header.
bool OverwriteInPlace(const std::string& target, const std::string& bytes) {
  const FileDescriptor fd(open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  const std::optional<std::string> old = ReadAll(fd.get());
  if (!old) return false;
  const std::size_t oldSize = old->size();
  std::size_t done = 0;
  // Growing first: while this fails (a full disk, a size limit) the old bytes are untouched.
  if (bytes.size() > oldSize &&
      !WriteAllAt(fd.get(), bytes.data() + oldSize, bytes.size() - oldSize,
                  static_cast<off_t>(oldSize), done)) {
    if (ftruncate(fd.get(), static_cast<off_t>(oldSize)) == 0) fsync(fd.get());
    return false;
  }
  const std::size_t overlap = std::min(bytes.size(), oldSize);
  if (!WriteAllAt(fd.get(), bytes.data(), overlap, 0, done) ||
      ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || fsync(fd.get()) != 0) {
    RestoreOldBytes(fd.get(), *old, done);
    return false;
  }
  return true;
}

// How a replacement of the path would go.
struct WritePlan {
  enum class Way { kRename, kInPlace, kNotRegularFile, kRefused } way = Way::kRefused;
  std::string target;  // the path with its links followed
  mode_t mode = 0;     // permission bits of the file after the rename
};

WritePlan PlanWrite(const std::string& path) {
  WritePlan plan;
  const std::optional<std::string> target = FinalPath(path);
  if (!target) return plan;
  plan.target = *target;
  const bool folderWritable = FolderMayBeWritten(FolderOf(plan.target));
  struct stat info {};
  if (stat(plan.target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      plan.way = WritePlan::Way::kNotRegularFile;
    } else if (MayWrite(plan.target, info)) {
      plan.way = folderWritable ? WritePlan::Way::kRename : WritePlan::Way::kInPlace;
      plan.mode = info.st_mode & 07777;
    }
    return plan;
  }
  if (errno == ENOENT && folderWritable) {
    plan.way = WritePlan::Way::kRename;
    plan.mode = 0666 & ~CurrentUmask();
  }
  return plan;
}

std::string WithSlash(std::string folder) {
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

// The home folder: $HOME, else the user database's entry for this user.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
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

std::string GetAppPath() {
  const std::string exe = ExecutablePath();
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string PerUserConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return WithSlash(configHome) + "bleconf/";
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return WithSlash(home) + ".config/bleconf/";
}

bool CreateFolderOf(const std::string& filePath) {
  const std::string folder = FolderOf(filePath);
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (errno != ENOENT || !CreateFolderOf(folder)) return false;
  // A folder whose mode grants writing to nobody takes no new folder, for root too.
  if (!FolderMayBeWritten(FolderOf(folder))) return false;
  return mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && CreateFolderOf(filePath));
}

std::string PathAsText(const std::string& path) {
  return Utf8ToCp936(path);
}

EntryKind KindOfEntry(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return EntryKind::kMissing;
  return S_ISREG(info.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

bool FileExists(const std::string& path) {
  return KindOfEntry(path) == EntryKind::kRegularFile;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  // Checked before opening: opening a device can act on it, and a FIFO would wait for a writer.
  if (!FileExists(path)) return std::nullopt;
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  return ReadAll(fd.get());  // checks again what was opened
}

ReplaceResult ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  const WritePlan plan = PlanWrite(path);
  switch (plan.way) {
    case WritePlan::Way::kRename:
      return ReplaceByRename(plan.target, bytes, plan.mode) ? ReplaceResult::kReplaced
                                                            : ReplaceResult::kFailed;
    case WritePlan::Way::kInPlace:
      return OverwriteInPlace(plan.target, bytes) ? ReplaceResult::kReplaced
                                                  : ReplaceResult::kFailed;
    case WritePlan::Way::kNotRegularFile:
      return ReplaceResult::kNotRegularFile;
    case WritePlan::Way::kRefused:
      break;
  }
  return ReplaceResult::kFailed;
}

bool CanReplaceFile(const std::string& path) {
  const WritePlan::Way way = PlanWrite(path).way;
  return way == WritePlan::Way::kRename || way == WritePlan::Way::kInPlace;
}
