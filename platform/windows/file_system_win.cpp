#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_system.h"

// Paths are ANSI texts of the system code page, which is 936 where the tool is used, so they
// are the tool's texts as they stand.

namespace {

// A file handle that is closed when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now; false when closing failed (unwritten data may be lost).
  bool Close() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// The path up to and including its last backslash, slash or colon: its folder, with the
// separator. Empty for a bare file name.
std::string FolderPart(const std::string& path) {
  const auto separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the entry for reading its contents (links followed); never waits on a device or pipe
// that stands at the path, since its kind is checked before anything is read.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

std::string GetAppPath() {
  const std::string exe = ExecutablePath();
  const auto separator = exe.find_last_of("\\:");
  return separator == std::string::npos ? std::string() : exe.substr(0, separator + 1);
}

std::string PerUserConfigFolder() {
  char folder[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return {};
  }
  return std::string(folder) + "\\bleconf\\";
}

bool CreateFolderOf(const std::string& filePath) {
  const std::string folder = FolderPart(filePath);
  if (folder.empty()) return true;  // the working folder
  // Each folder on the way down, from the first one below the drive or share.
  for (std::size_t at = folder.find_first_of("\\/", 1); at != std::string::npos;
       at = folder.find_first_of("\\/", at + 1)) {
    const std::string step = folder.substr(0, at);
    if (step.empty() || step.back() == ':' || IsFolder(step)) continue;
    CreateDirectoryA(step.c_str(), nullptr);
  }
  return IsFolder(folder);
}

std::string PathAsText(const std::string& path) {
  return path;
}

EntryKind KindOfEntry(const std::string& path) {
  // Asking for no access opens a device or a pipe without touching it; the flag lets a folder
  // be opened too.
  FileHandle entry(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.valid()) return EntryKind::kMissing;  // nothing, or a link that leads nowhere
  if (IsFolder(path) || GetFileType(entry.get()) != FILE_TYPE_DISK) return EntryKind::kOther;
  return EntryKind::kRegularFile;
}

bool FileExists(const std::string& path) {
  return KindOfEntry(path) == EntryKind::kRegularFile;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  FileHandle file(OpenForReading(path));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(kMostFileBytes)) {
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(chunk, n);
    if (bytes.size() > kMostFileBytes) return std::nullopt;  // grew while being read
  }
}

bool CanReplaceFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // The read-only attribute stops every user, administrators included.
    return KindOfEntry(path) == EntryKind::kRegularFile &&
           (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  const std::string folder = FolderPart(path);
  return folder.empty() || IsFolder(folder);
}

ReplaceResult ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  if (KindOfEntry(path) == EntryKind::kOther) return ReplaceResult::kNotRegularFile;
  if (!CanReplaceFile(path)) return ReplaceResult::kFailed;
  const std::string folder = FolderPart(path);
  char temp[MAX_PATH] = {};
  if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "bcf", 0, temp) == 0) {
    return ReplaceResult::kFailed;
  }
  bool written = false;
  {
    FileHandle file(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    written =
        file.valid() && WriteAll(file.get(), bytes) && FlushFileBuffers(file.get()) && file.Close();
  }
  // The rename reaches the disk before MoveFileExA returns.
  if (!written ||
      !MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temp);
    return ReplaceResult::kFailed;
  }
  return ReplaceResult::kReplaced;
}
