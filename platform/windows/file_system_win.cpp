#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/windows/wide_path.h"

// Paths are UTF-8, as on every system; each is handed to the system's wide (*W) functions in
// UTF-16, so a path holds any character the file system does, not only those of the ANSI code
// page. The separators (backslash, slash, colon) are ASCII and never part of another UTF-8
// character, so a path is cut into its folders byte by byte.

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

// The step failed with the given error code (by default GetLastError of the failing call).
FileResult Failed(FileStep step, DWORD error = GetLastError()) {
  return {step, std::error_code(static_cast<int>(error), std::system_category())};
}

// The path up to and including its last backslash, slash or colon: its folder, with the
// separator. Empty for a bare file name.
std::string FolderPart(const std::string& path) {
  const auto separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the entry for reading its contents (links followed); never waits on a device or pipe
// that stands at the path, since its kind is checked before anything is read.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

FileResult CreateFolderOf(const std::string& filePath) {
  const std::string folder = FolderPart(filePath);
  if (folder.empty()) return {};  // the working folder
  // Each folder on the way down, from the first one below the drive or share. The first
  // refusal is the cause (a file in the way answers ERROR_ALREADY_EXISTS).
  FileResult refused;
  for (std::size_t at = folder.find_first_of("\\/", 1); at != std::string::npos;
       at = folder.find_first_of("\\/", at + 1)) {
    const std::string step = folder.substr(0, at);
    if (step.empty() || step.back() == ':' || IsFolder(step)) continue;
    if (!CreateDirectoryW(Wide(step).c_str(), nullptr) && refused) {
      refused = Failed(FileStep::kCreateFolder);
    }
  }
  if (IsFolder(folder)) return {};
  return refused ? Failed(FileStep::kCreateFolder, ERROR_PATH_NOT_FOUND) : refused;
}

std::string PathAsText(const std::string& path) {
  return Utf8ToCp936(path);
}

EntryKind KindOfEntry(const std::string& path) {
  // Asking for no access opens a device or a pipe without touching it; the flag lets a folder
  // be opened too.
  FileHandle entry(CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.valid()) return EntryKind::kMissing;  // nothing, or a link that leads nowhere
  if (IsFolder(path) || GetFileType(entry.get()) != FILE_TYPE_DISK) return EntryKind::kOther;
  return EntryKind::kRegularFile;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  // Both converted first, so that nothing runs between _wfopen and the caller's look at errno.
  const std::wstring widePath = Wide(path);
  const std::wstring wideMode = Wide(mode);
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

FileResult MoveFileOver(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Failed(FileStep::kRename);
  }
  return {};
}

bool FileExists(const std::string& path) {
  return KindOfEntry(path) == EntryKind::kRegularFile;
}

FileBytes ReadFileBytes(const std::string& path) {
  FileHandle file(OpenForReading(path));
  if (!file.valid()) return {std::nullopt, Failed(FileStep::kOpenFile)};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return {std::nullopt, Failed(FileStep::kOpenFile, ERROR_INVALID_FUNCTION)};
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return {std::nullopt, Failed(FileStep::kReadFile)};
  if (size.QuadPart > static_cast<LONGLONG>(kMostFileBytes)) {
    return {std::nullopt, Failed(FileStep::kReadFile, ERROR_FILE_TOO_LARGE)};
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
      return {std::nullopt, Failed(FileStep::kReadFile)};
    }
    if (n == 0) return {std::move(bytes), {}};
    bytes.append(chunk, n);
    if (bytes.size() > kMostFileBytes) {  // grew while being read
      return {std::nullopt, Failed(FileStep::kReadFile, ERROR_FILE_TOO_LARGE)};
    }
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
  const std::wstring widePath = Wide(path);
  GetFileSecurityW(widePath.c_str(), parts, nullptr, 0, &needed);
  if (needed == 0) return true;
  std::string descriptor(needed, '\0');
  if (!GetFileSecurityW(widePath.c_str(), parts, descriptor.data(), needed, &needed)) return true;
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

// Succeeds when a new file can be made in the folder: its permissions grant this user adding
// files, and a probe file can really be created and removed there (a read-only medium, or a
// refusal the descriptor does not show).
FileResult FolderTakesFiles(const std::string& folder) {
  const std::string where = folder.empty() ? std::string(".") : folder;
  const DWORD attributes = GetFileAttributesW(Wide(where).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(FileStep::kCheckFolder);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Failed(FileStep::kCheckFolder, ERROR_DIRECTORY);
  }
  if (!SecurityGrants(where, FILE_ADD_FILE)) {
    return Failed(FileStep::kCheckFolder, ERROR_ACCESS_DENIED);
  }
  wchar_t probe[MAX_PATH] = {};
  if (GetTempFileNameW(Wide(where).c_str(), L"bcf", 0, probe) == 0 || !DeleteFileW(probe)) {
    return Failed(FileStep::kCheckFolder);
  }
  return {};
}

// Succeeds when the regular file at the path can be written where it stands: no read-only
// attribute (it stops every user, administrators included), its permissions grant this user
// writing, and it opens for writing (which changes nothing in it).
FileResult FileTakesWriting(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(FileStep::kCheckFile);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 || !SecurityGrants(path, FILE_GENERIC_WRITE)) {
    return Failed(FileStep::kCheckFile, ERROR_ACCESS_DENIED);
  }
  FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failed(FileStep::kCheckFile);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Failed(FileStep::kCheckFile, ERROR_INVALID_FUNCTION);
  }
  return {};
}

// How a replacement of the path would go: a temporary renamed over the file where the folder
// takes files; the file overwritten where it stands where only the file may be written.
enum class WriteWay { kRename, kInPlace, kNotRegularFile, kRefused };

struct WritePlan {
  WriteWay way = WriteWay::kRefused;
  FileResult refusal;  // for kRefused: the check that failed
};

WritePlan PlanWrite(const std::string& path) {
  switch (KindOfEntry(path)) {
    case EntryKind::kOther:
      return {WriteWay::kNotRegularFile, {}};
    case EntryKind::kRegularFile:
      if (const FileResult file = FileTakesWriting(path); !file) return {WriteWay::kRefused, file};
      return {FolderTakesFiles(FolderPart(path)) ? WriteWay::kRename : WriteWay::kInPlace, {}};
    case EntryKind::kMissing:
      break;
  }
  // Only a missing entry: a path that cannot be looked at (no right to the folder) is refused.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return {WriteWay::kRefused, Failed(FileStep::kFindFile, ERROR_ACCESS_DENIED)};
  }
  if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    // ERROR_PATH_NOT_FOUND: a folder on the way is missing (or is a file).
    const FileStep step =
        error == ERROR_PATH_NOT_FOUND ? FileStep::kCheckFolder : FileStep::kFindFile;
    return {WriteWay::kRefused, Failed(step, error)};
  }
  const FileResult folder = FolderTakesFiles(FolderPart(path));
  return folder ? WritePlan{WriteWay::kRename, {}} : WritePlan{WriteWay::kRefused, folder};
}

// Writes the temporary's bytes and puts them on disk.
FileResult WriteTemporary(const wchar_t* temp, const std::string& bytes) {
  FileHandle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || !WriteAll(file.get(), bytes)) return Failed(FileStep::kWriteTemporary);
  if (!FlushFileBuffers(file.get()) || !file.Close()) return Failed(FileStep::kFlushTemporary);
  return {};
}

// A temporary file in the same folder, flushed, then moved over the file; the move reaches the
// disk before MoveFileExW returns.
FileResult ReplaceByRename(const std::string& path, const std::string& bytes) {
  const std::wstring folder = Wide(FolderPart(path));
  wchar_t temp[MAX_PATH] = {};
  if (GetTempFileNameW(folder.empty() ? L"." : folder.c_str(), L"bcf", 0, temp) == 0) {
    return Failed(FileStep::kCreateTemporary);
  }
  FileResult result = WriteTemporary(temp, bytes);
  if (result &&
      !MoveFileExW(temp, Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    result = Failed(FileStep::kRename);
  }
  if (!result) DeleteFileW(temp);
  return result;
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
FileResult OverwriteInPlace(const std::string& path, const std::string& bytes) {
  FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failed(FileStep::kOpenFile);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Failed(FileStep::kOpenFile, ERROR_INVALID_FUNCTION);
  }
  std::string old;
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) return Failed(FileStep::kReadFile);
    if (n == 0) break;
    old.append(chunk, n);
    if (old.size() > kMostFileBytes) return Failed(FileStep::kReadFile, ERROR_FILE_TOO_LARGE);
  }
  // Growing first: while this fails (a full disk, a quota) the old bytes are untouched.
  if (bytes.size() > old.size() && !WriteAllAt(file.get(), bytes.substr(old.size()), old.size())) {
    const FileResult failed = Failed(FileStep::kWriteFile);
    CutAt(file.get(), old.size());
    FlushFileBuffers(file.get());
    return failed;
  }
  const std::size_t overlap = std::min(bytes.size(), old.size());
  FileResult result;
  if (!WriteAllAt(file.get(), bytes.substr(0, overlap), 0)) {
    result = Failed(FileStep::kWriteFile);
  } else if (!CutAt(file.get(), bytes.size())) {
    result = Failed(FileStep::kCutFile);
  } else if (!FlushFileBuffers(file.get())) {
    result = Failed(FileStep::kFlushFile);
  }
  if (!result) {
    WriteAllAt(file.get(), old, 0);
    CutAt(file.get(), old.size());
    FlushFileBuffers(file.get());
  }
  return result;
}

}  // namespace

Replacement ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  const WritePlan plan = PlanWrite(path);
  switch (plan.way) {
    case WriteWay::kRename: {
      const FileResult renamed = ReplaceByRename(path, bytes);
      if (renamed) return Replacement::Of(renamed);
      // The folder took the temporary but the file was not replaced (no right to delete it,
      // or it is held open): the file itself may still be written where it stands. When it
      // cannot, the failed rename is the cause.
      if (!FileTakesWriting(path)) return Replacement::Of(renamed);
      return Replacement::Of(OverwriteInPlace(path, bytes));
    }
    case WriteWay::kInPlace:
      return Replacement::Of(OverwriteInPlace(path, bytes));
    case WriteWay::kNotRegularFile:
      return {ReplaceResult::kNotRegularFile, {}};
    case WriteWay::kRefused:
      break;
  }
  return {ReplaceResult::kFailed, plan.refusal};
}

bool CanReplaceFile(const std::string& path) {
  const WriteWay way = PlanWrite(path).way;
  return way == WriteWay::kRename || way == WriteWay::kInPlace;
}
