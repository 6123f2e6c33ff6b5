#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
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

// The step failed with the given errno (by default the one the failing call just left).
FileResult Failed(FileStep step, int error = errno) {
  return {step, std::error_code(error, std::generic_category())};
}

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
// link. The entry need not exist (a dangling link). Fails (kFindFile) when the links loop or
// one cannot be read.
struct FinalPathResult {
  std::string path;
  FileResult result;
};
FinalPathResult FinalPath(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {current, {}};
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return {{}, Failed(FileStep::kFindFile)};
    if (static_cast<std::size_t>(n) >= target.size()) return {{}, Failed(FileStep::kFindFile, EIO)};
    target.resize(static_cast<std::size_t>(n));
    current = target.starts_with('/') ? target : FolderOf(current) + "/" + target;
  }
  return {{}, Failed(FileStep::kFindFile, ELOOP)};
}

// Root passes every access check, so an entry whose mode grants writing to nobody also
// counts as read-only (EACCES), the way the read-only attribute stops everyone on Windows.
FileResult MayWrite(const std::string& path, const struct stat& info, FileStep step) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return Failed(step);
  if ((info.st_mode & 0222) == 0) return Failed(step, EACCES);
  return {};
}

FileResult FolderMayBeWritten(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return Failed(FileStep::kCheckFolder);
  if (!S_ISDIR(info.st_mode)) return Failed(FileStep::kCheckFolder, ENOTDIR);
  return MayWrite(folder, info, FileStep::kCheckFolder);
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

// Reads the open regular file, up to kMostFileBytes (a larger one fails with EFBIG).
FileBytes ReadAll(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {std::nullopt, Failed(FileStep::kReadFile)};
  if (!S_ISREG(info.st_mode)) {
    return {std::nullopt, Failed(FileStep::kReadFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
  }
  if (static_cast<std::size_t>(info.st_size) > kMostFileBytes) {
    return {std::nullopt, Failed(FileStep::kReadFile, EFBIG)};
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, Failed(FileStep::kReadFile)};
    }
    if (n == 0) return {std::move(bytes), {}};
    bytes.append(chunk, static_cast<std::size_t>(n));
    // It grew while being read.
    if (bytes.size() > kMostFileBytes) return {std::nullopt, Failed(FileStep::kReadFile, EFBIG)};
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

// The temporary's steps, in order; the first that fails ends the save.
FileResult WriteTemporary(int fd, const std::string& temp, const std::string& target,
                          const std::string& bytes, mode_t mode) {
  std::size_t done = 0;
  if (fchmod(fd, mode) != 0 || !WriteAllAt(fd, bytes.data(), bytes.size(), 0, done)) {
    return Failed(FileStep::kWriteTemporary);
  }
  if (fsync(fd) != 0) return Failed(FileStep::kFlushTemporary);
  if (rename(temp.c_str(), target.c_str()) != 0) return Failed(FileStep::kRename);
  return {};
}

// A temporary file in the target's folder, fsync, rename over the target, fsync the folder.
FileResult ReplaceByRename(const std::string& target, const std::string& bytes, mode_t mode) {
  RemoveAbandonedTemporaries(target);
  const std::string folder = FolderOf(target);
  std::string temp = folder + "/" + TempPrefix(NameOf(target)) + "XXXXXX";
  const FileDescriptor fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Failed(FileStep::kCreateTemporary);
  // Held until the descriptor is closed, after the rename: marks the temporary as in use.
  flock(fd.get(), LOCK_EX);
  const FileResult written = WriteTemporary(fd.get(), temp, target, bytes, mode);
  if (!written) {
    unlink(temp.c_str());
    return written;
  }
  SyncFolder(folder);
  return {};
}

// Puts the old bytes back after a failed overwrite: the first `changed` bytes, and the length.
void RestoreOldBytes(int fd, const std::string& old, std::size_t changed) {
  std::size_t done = 0;
  WriteAllAt(fd, old.data(), changed, 0, done);
  if (ftruncate(fd, static_cast<off_t>(old.size())) == 0) fsync(fd);
}

// Overwrites the file where it stands (its folder takes no temporary file); see the header.
FileResult OverwriteInPlace(const std::string& target, const std::string& bytes) {
  const FileDescriptor fd(open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(FileStep::kOpenFile);
  const FileBytes old = ReadAll(fd.get());
  if (!old.bytes) return old.result;
  const std::size_t oldSize = old.bytes->size();
  std::size_t done = 0;
  // Growing first: while this fails (a full disk, a size limit) the old bytes are untouched.
  if (bytes.size() > oldSize &&
      !WriteAllAt(fd.get(), bytes.data() + oldSize, bytes.size() - oldSize,
                  static_cast<off_t>(oldSize), done)) {
    const FileResult failed = Failed(FileStep::kWriteFile);
    if (ftruncate(fd.get(), static_cast<off_t>(oldSize)) == 0) fsync(fd.get());
    return failed;
  }
  const std::size_t overlap = std::min(bytes.size(), oldSize);
  FileResult result;
  if (!WriteAllAt(fd.get(), bytes.data(), overlap, 0, done)) {
    result = Failed(FileStep::kWriteFile);
  } else if (ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) {
    result = Failed(FileStep::kCutFile);
  } else if (fsync(fd.get()) != 0) {
    result = Failed(FileStep::kFlushFile);
  }
  if (!result) RestoreOldBytes(fd.get(), *old.bytes, done);
  return result;
}

// How a replacement of the path would go.
struct WritePlan {
  enum class Way { kRename, kInPlace, kNotRegularFile, kRefused } way = Way::kRefused;
  std::string target;  // the path with its links followed
  mode_t mode = 0;     // permission bits of the file after the rename
  FileResult refusal;  // for kRefused: the check that failed
};

WritePlan PlanWrite(const std::string& path) {
  WritePlan plan;
  FinalPathResult target = FinalPath(path);
  if (!target.result) {
    plan.refusal = target.result;
    return plan;
  }
  plan.target = std::move(target.path);
  const FileResult folder = FolderMayBeWritten(FolderOf(plan.target));
  struct stat info {};
  if (stat(plan.target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      plan.way = WritePlan::Way::kNotRegularFile;
    } else if (const FileResult file = MayWrite(plan.target, info, FileStep::kCheckFile); file) {
      plan.way = folder ? WritePlan::Way::kRename : WritePlan::Way::kInPlace;
      plan.mode = info.st_mode & 07777;
    } else {
      plan.refusal = file;
    }
    return plan;
  }
  if (errno != ENOENT) {
    plan.refusal = Failed(FileStep::kFindFile);
  } else if (!folder) {
    plan.refusal = folder;
  } else {
    plan.way = WritePlan::Way::kRename;
    plan.mode = 0666 & ~CurrentUmask();
  }
  return plan;
}

}  // namespace

FileResult CreateFolderOf(const std::string& filePath) {
  const std::string folder = FolderOf(filePath);
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? FileResult{} : Failed(FileStep::kCreateFolder, ENOTDIR);
  }
  if (errno != ENOENT) return Failed(FileStep::kCreateFolder);
  if (const FileResult above = CreateFolderOf(folder); !above) return above;
  // A folder whose mode grants writing to nobody takes no new folder, for root too.
  if (const FileResult parent = FolderMayBeWritten(FolderOf(folder)); !parent) {
    return {FileStep::kCreateFolder, parent.cause};
  }
  if (mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) return CreateFolderOf(filePath);  // made by someone else meanwhile
  return Failed(FileStep::kCreateFolder);
}

std::string PathAsText(const std::string& path) {
  return Utf8ToCp936(path);
}

EntryKind KindOfEntry(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return EntryKind::kMissing;
  return S_ISREG(info.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

FileResult MoveFileOver(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return Failed(FileStep::kRename);
  return {};
}

bool FileExists(const std::string& path) {
  return KindOfEntry(path) == EntryKind::kRegularFile;
}

FileBytes ReadFileBytes(const std::string& path) {
  // Checked before opening: opening a device can act on it, and a FIFO would wait for a writer.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {std::nullopt, Failed(FileStep::kOpenFile)};
  if (!S_ISREG(info.st_mode)) {
    return {std::nullopt, Failed(FileStep::kOpenFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
  }
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {std::nullopt, Failed(FileStep::kOpenFile)};
  return ReadAll(fd.get());  // checks again what was opened
}

Replacement ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  const WritePlan plan = PlanWrite(path);
  switch (plan.way) {
    case WritePlan::Way::kRename:
      return Replacement::Of(ReplaceByRename(plan.target, bytes, plan.mode));
    case WritePlan::Way::kInPlace:
      return Replacement::Of(OverwriteInPlace(plan.target, bytes));
    case WritePlan::Way::kNotRegularFile:
      return {ReplaceResult::kNotRegularFile, {}};
    case WritePlan::Way::kRefused:
      break;
  }
  return {ReplaceResult::kFailed, plan.refusal};
}

bool CanReplaceFile(const std::string& path) {
  const WritePlan::Way way = PlanWrite(path).way;
  return way == WritePlan::Way::kRename || way == WritePlan::Way::kInPlace;
}
