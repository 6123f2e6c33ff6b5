#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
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

namespace {

// True when this user's access token is granted `access` on the entry by its security
// descriptor: the folder permissions that keep a user out of Program Files, for example. An
// entry whose descriptor cannot be read (a file system without security) is left to the
// system to refuse.
bool SecurityGrants(const std::string& path, DWORD access) {
  const SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityA(path.c_str(), parts, nullptr, 0, &needed);
  if (needed == 0) return true;
  std::string descriptor(needed, '\0');
  if (!GetFileSecurityA(path.c_str(), parts, descriptor.data(), needed, &needed)) return true;
  HANDLE processToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &processToken)) {
    return true;
  }
  HANDLE token = nullptr;
  const bool duplicated = DuplicateToken(processToken, SecurityImpersonation, &token) != 0;
  CloseHandle(processToken);
  if (!duplicated) return true;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const bool checked = AccessCheck(descriptor.data(), token, access, &mapping, &privileges,
                                   &privilegesSize, &granted, &allowed) != 0;
  CloseHandle(token);
  return !checked || allowed != FALSE;
}

// True when a new file can be made in the folder: its permissions grant this user adding
// files, and a probe file can really be created and removed there (a read-only medium, or a
// refusal the descriptor does not show).
bool FolderTakesFiles(const std::string& folder) {
  const std::string where = folder.empty() ? std::string(".") : folder;
  if (!IsFolder(where) || !SecurityGrants(where, FILE_ADD_FILE)) return false;
  char probe[MAX_PATH] = {};
  if (GetTempFileNameA(where.c_str(), "bcf", 0, probe) == 0) return false;
  return DeleteFileA(probe) != 0;
}

// True when the regular file at the path can be written where it stands: no read-only
// attribute (it stops every user, administrators included), its permissions grant this user
// writing, and it opens for writing (which changes nothing in it).
bool FileTakesWriting(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  if (!SecurityGrants(path, FILE_GENERIC_WRITE)) return false;
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && GetFileType(file.get()) == FILE_TYPE_DISK;
}

// How a replacement of the path would go: a temporary renamed over the file where the folder
// takes files; the file overwritten where it stands where only the file may be written.
enum class WriteWay { kRename, kInPlace, kNotRegularFile, kRefused };

WriteWay PlanWrite(const std::string& path) {
  switch (KindOfEntry(path)) {
    case EntryKind::kOther:
      return WriteWay::kNotRegularFile;
    case EntryKind::kRegularFile:
      if (!FileTakesWriting(path)) return WriteWay::kRefused;
      return FolderTakesFiles(FolderPart(path)) ? WriteWay::kRename : WriteWay::kInPlace;
    case EntryKind::kMissing:
      break;
  }
  // Only a missing entry: a path that cannot be looked at (no right to the folder) is refused.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) {
    return WriteWay::kRefused;
  }
  return FolderTakesFiles(FolderPart(path)) ? WriteWay::kRename : WriteWay::kRefused;
}

// A temporary file in the same folder, flushed, then moved over the file; the move reaches the
// disk before MoveFileExA returns.
bool ReplaceByRename(const std::string& path, const std::string& bytes) {
  const std::string folder = FolderPart(path);
  char temp[MAX_PATH] = {};
  if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "bcf", 0, temp) == 0) return false;
  bool written = false;
  {
    FileHandle file(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    written =
        file.valid() && WriteAll(file.get(), bytes) && FlushFileBuffers(file.get()) && file.Close();
  }
  if (!written ||
      !MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temp);
    return false;
  }
  return true;
}

bool SeekTo(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

bool WriteAllAt(HANDLE file, const std::string& bytes, std::uint64_t offset) {
  return SeekTo(file, offset) && WriteAll(file, bytes);
}

bool CutAt(HANDLE file, std::uint64_t size) {
  return SeekTo(file, size) && SetEndOfFile(file) != 0;
}

// Overwrites the file where it stands (its folder takes no temporary file): the bytes past the
// old end first, then the old part, then the file is cut to length and flushed; when a step
// fails the old bytes and length are put back, so a failed write leaves the old contents.
bool OverwriteInPlace(const std::string& path, const std::string& bytes) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  std::string old;
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) return false;
    if (n == 0) break;
    old.append(chunk, n);
    if (old.size() > kMostFileBytes) return false;
  }
  // Growing first: while this fails (a full disk, a quota) the old bytes are untouched.
  if (bytes.size() > old.size() && !WriteAllAt(file.get(), bytes.substr(old.size()), old.size())) {
    CutAt(file.get(), old.size());
    FlushFileBuffers(file.get());
    return false;
  }
  const std::size_t overlap = std::min(bytes.size(), old.size());
  if (!WriteAllAt(file.get(), bytes.substr(0, overlap), 0) || !CutAt(file.get(), bytes.size()) ||
      !FlushFileBuffers(file.get())) {
    WriteAllAt(file.get(), old, 0);
    CutAt(file.get(), old.size());
    FlushFileBuffers(file.get());
    return false;
  }
  return true;
}

}  // namespace

ReplaceResult ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  switch (PlanWrite(path)) {
    case WriteWay::kRename:
      if (ReplaceByRename(path, bytes)) return ReplaceResult::kReplaced;
      // The folder took the temporary but the file was not replaced (no right to delete it,
      // or it is held open): the file itself may still be written where it stands.
      return FileTakesWriting(path) && OverwriteInPlace(path, bytes) ? ReplaceResult::kReplaced
                                                                     : ReplaceResult::kFailed;
    case WriteWay::kInPlace:
      return OverwriteInPlace(path, bytes) ? ReplaceResult::kReplaced : ReplaceResult::kFailed;
    case WriteWay::kNotRegularFile:
      return ReplaceResult::kNotRegularFile;
    case WriteWay::kRefused:
      break;
  }
  return ReplaceResult::kFailed;
}

bool CanReplaceFile(const std::string& path) {
  const WriteWay way = PlanWrite(path);
  return way == WriteWay::kRename || way == WriteWay::kInPlace;
}
