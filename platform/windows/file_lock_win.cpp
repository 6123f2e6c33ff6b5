#include <windows.h>

#include <string>

#include "platform/file_lock.h"
#include "platform/system_error.h"
#include "platform/windows/wide_path.h"

// LockFileEx on byte ranges far past any end the file will reach, so that the locks never
// stand in the way of reading or appending the file itself. Windows ends a process's locks
// with the process. It shows no table of who holds a lock, so the holder writes its process id
// into the locks themselves: after the run byte it locks one byte for each bit of its id that
// is set, then the "ready" byte. Another process reads the bits by trying shared locks, which
// never disturb the holder nor each other.

namespace {

constexpr ULONGLONG kRunByte = 1ULL << 62;
constexpr ULONGLONG kReadyByte = kRunByte + 1;
constexpr ULONGLONG kFirstBitByte = kRunByte + 2;
constexpr int kIdBits = 32;
// How long a second process waits for a holder that has just taken the run byte to write its
// process id.
constexpr int kReadyWaitMs = 1000;

// The system's reason for an error code, as every message gives it.
std::string ErrorText(DWORD error) {
  return SystemErrorTextUtf8({static_cast<int>(error), std::system_category()});
}

OVERLAPPED At(ULONGLONG offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

bool TryLock(HANDLE file, ULONGLONG offset, bool exclusive) {
  OVERLAPPED where = At(offset);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(file, flags, 0, 1, 0, &where) != 0;
}

void Unlock(HANDLE file, ULONGLONG offset) {
  OVERLAPPED where = At(offset);
  UnlockFileEx(file, 0, 1, 0, &where);
}

// Whether another handle holds a lock on the byte: a shared lock of our own is refused then.
bool LockedElsewhere(HANDLE file, ULONGLONG offset) {
  if (!TryLock(file, offset, false)) return true;
  Unlock(file, offset);
  return false;
}

// The id the holder wrote into its locks; 0 when it did not finish writing it in time.
long ReadHolderId(HANDLE file) {
  for (int waited = 0; !LockedElsewhere(file, kReadyByte); waited += 10) {
    if (waited >= kReadyWaitMs || !LockedElsewhere(file, kRunByte)) return 0;
    Sleep(10);
  }
  unsigned long id = 0;
  for (int bit = 0; bit < kIdBits; ++bit) {
    if (LockedElsewhere(file, kFirstBitByte + bit)) id |= 1UL << bit;
  }
  // A holder that ended meanwhile has released its bits: what was read is not its id.
  return LockedElsewhere(file, kReadyByte) ? static_cast<long>(id) : 0;
}

std::string ProgramOf(long pid) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof path / sizeof path[0];
  std::wstring name;
  if (QueryFullProcessImageNameW(process, 0, path, &size)) {
    name.assign(path, size);
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
  }
  CloseHandle(process);
  return Utf8(name);
}

}  // namespace

struct FileLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock() : handle_(std::make_unique<Handle>()) {}

FileLock::~FileLock() {
  if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);  // ends the locks
}

long FileLock::OwnProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

FileLock::Result FileLock::Lock(const std::string& path) {
  holder_ = {};
  cause_.clear();
  if (handle_->file != INVALID_HANDLE_VALUE) {
    cause_ = ErrorText(ERROR_BUSY);
    return Result::kFailed;
  }
  // Shared every way: the program reads and appends the file through handles of its own.
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    cause_ = ErrorText(GetLastError());
    return Result::kFailed;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    cause_ = "not a regular file";
    return Result::kFailed;
  }
  if (!TryLock(file, kRunByte, true)) {
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      cause_ = ErrorText(error);
      CloseHandle(file);
      return Result::kFailed;
    }
    holder_.pid = ReadHolderId(file);
    if (holder_.pid != 0) holder_.program = ProgramOf(holder_.pid);
    CloseHandle(file);
    return Result::kHeld;
  }
  const unsigned long id = GetCurrentProcessId();
  for (int bit = 0; bit < kIdBits; ++bit) {
    if ((id >> bit & 1UL) != 0) TryLock(file, kFirstBitByte + bit, true);
  }
  TryLock(file, kReadyByte, true);
  handle_->file = file;
  return Result::kLocked;
}
