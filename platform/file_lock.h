#pragma once

#include <memory>
#include <string>

// A lock on a file, held for as long as its owner runs: the guard that keeps two runs of a
// program from working from the same file at the same time. The system ends the lock with the
// process that holds it, so the lock of a run that was killed never blocks the next run.
class FileLock {
 public:
  enum class Result {
    kLocked,  // this object holds the lock now
    kHeld,    // another open of the file holds it (another process, or this one)
    kFailed,  // the file cannot be opened or locked: Cause() tells why
  };

  // The process that holds a lock, as far as the system tells.
  struct Holder {
    long pid = 0;         // 0 when the system does not tell
    std::string program;  // the program's file name; empty when unknown
  };

  FileLock();
  ~FileLock();  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the regular file at `path` (UTF-8), creating it empty when missing, and locks it
  // without waiting. Does not change its contents.
  Result Lock(const std::string& path);

  // After kHeld: who holds the lock.
  const Holder& HeldBy() const { return holder_; }
  // After kFailed: the cause, UTF-8: the system's reason as SystemErrorTextUtf8 gives it, or
  // "not a regular file".
  const std::string& Cause() const { return cause_; }

  // This process's id, as HeldBy() names a holder.
  static long OwnProcessId();

 private:
  struct Handle;  // the open file
  std::unique_ptr<Handle> handle_;
  Holder holder_;
  std::string cause_;
};
