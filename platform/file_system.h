#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include <system_error>

// Whole-file access for the profile files. Paths are UTF-8 on every system (on Windows they
// reach the system's wide functions in UTF-16, so any character of the file system works);
// PathAsText turns one into the tool's text for a message. Where the program and the user's
// settings live is in platform/known_folders.h.

// A step of reading or replacing a file or of creating a folder, named when it fails.
enum class FileStep {
  kNone,             // nothing failed
  kFindFile,         // following the path and its links to the file
  kCheckFile,        // the file may not be written (access check, mode, read-only attribute)
  kCheckFolder,      // the file's folder is missing or may not be written
  kCreateFolder,     // creating a missing folder on the way to the file
  kCreateTemporary,  // creating the temporary file in the file's folder
  kWriteTemporary,   // giving the temporary its bytes and permission bits
  kFlushTemporary,   // putting the temporary on disk
  kRename,           // moving the temporary over the file
  kOpenFile,         // opening the file itself
  kReadFile,         // reading the file (also: it holds more than kMostFileBytes)
  kWriteFile,        // writing the file where it stands
  kCutFile,          // cutting the file to its new length
  kFlushFile,        // putting the file on disk
};

// How a file operation went: the step that failed, if any, and the system's error code for it
// (errno; GetLastError on Windows). True when nothing failed.
struct FileResult {
  FileStep failedStep = FileStep::kNone;
  std::error_code cause;

  bool ok() const { return failedStep == FileStep::kNone; }
  explicit operator bool() const { return ok(); }
};

// Creates the folder that holds the file at the path, and the missing folders above it (mode
// 0700, as for a user's configuration). Succeeds when the folder exists afterwards. A folder
// whose mode grants writing to nobody takes no new folder, for root too.
FileResult CreateFolderOf(const std::string& filePath);
// The path as a code page 936 text, for a message the operator reads; a character without a
// code page 936 form becomes '?'.
std::string PathAsText(const std::string& path);

// The largest file ReadFileBytes reads: far above any real profile file, and small enough
// that a huge or endless file can never exhaust the memory.
inline constexpr std::size_t kMostFileBytes = 16 * 1024 * 1024;

// What stands at a path, symbolic links followed.
enum class EntryKind {
  kMissing,      // nothing, or a link that leads nowhere
  kRegularFile,  //
  kOther,        // a folder, a FIFO, a device or a socket: never read or replaced
};
EntryKind KindOfEntry(const std::string& path);
// True when a regular file stands at the path (symbolic links followed).
bool FileExists(const std::string& path);

// What ReadFileBytes found.
struct FileBytes {
  std::optional<std::string> bytes;  // nothing when the file could not be read
  FileResult result;                 // why not
};
// The bytes of the regular file at the path (links followed), or nothing when it is missing,
// is no regular file, cannot be read or holds more than kMostFileBytes. Never blocks, so a
// FIFO or a device can stand at the path.
FileBytes ReadFileBytes(const std::string& path);
// Why ReadFileBytes could not read the file at the path, in UTF-8 for bleconf-cli's and the
// station's messages: "a folder", or "not a regular file (a FIFO, a device or a socket)", where
// the system's words ("Is a directory", "Invalid argument") would not tell what is wrong with
// the file; else the system's reason for the step that failed (SystemErrorTextUtf8).
std::string ReadFailureTextUtf8(const std::string& path, const FileResult& failure);

// Opens the file at the UTF-8 path as std::fopen does with `mode` ("rb", "ab", ...); nothing,
// with errno set to the cause, when it cannot. The caller closes it with std::fclose.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Gives the file at `from` the name `to`, in one step, replacing a file at `to` (both UTF-8
// paths on one file system): how a log's old files move up a place. A missing `from` fails
// with the system's "no such file" at kRename.
FileResult MoveFileOver(const std::string& from, const std::string& to);

enum class ReplaceResult {
  kReplaced,
  kNotRegularFile,  // a folder, FIFO, device or socket stands at the path
  kFailed,          // the file or its folder may not be written, or a step failed
};
// What ReplaceFileBytes did; for kFailed, the step that failed and its cause.
struct Replacement {
  ReplaceResult result = ReplaceResult::kFailed;
  FileResult failure;

  // The outcome of the write that was to replace the file: replaced, or failed at its step.
  static Replacement Of(const FileResult& write) {
    if (!write) return {ReplaceResult::kFailed, write};
    return {ReplaceResult::kReplaced, {}};
  }
};
// Replaces the contents of the file at the path with `bytes`, all at once. A symbolic link is
// followed to its target, which is replaced and the link kept; a link whose target is missing
// creates the target when the target's folder exists.
// - Where the folder may be written: a temporary file in the same folder, fsync, rename over
//   the file, fsync of the folder, so a crash leaves the old or the new file, never a mix.
//   Temporaries left by earlier saves that were killed are removed first (a temporary is
//   locked while its save runs, so one of a save still running is left alone).
// - A file that may be written in a folder that may not (no temporary possible there) is
//   overwritten in place: the bytes past the old end are written first, then the old part,
//   then the file is cut to length and synced; when any step fails the old bytes are written
//   back and the old length restored, so a failed write leaves the old contents.
// A failure leaves the old file as it was and no temporary file. The old file's permission
// bits stay. What "may be written" means:
// - POSIX: the access check for this user, and an entry whose mode grants writing to nobody
//   counts as read-only, for root too;
// - Windows: no read-only attribute, the entry's permissions grant this user writing (a
//   folder: adding files), and the medium takes it (a file opens for writing; a probe file is
//   created and removed in a folder).
Replacement ReplaceFileBytes(const std::string& path, const std::string& bytes);
// A failed ReplaceFileBytes names the first step that failed; a refusal before anything was
// written names kFindFile, kCheckFile or kCheckFolder with the system's answer to the check (a
// mode that grants writing to nobody, or a read-only attribute, counts as a denied access).
// True exactly when ReplaceFileBytes would go ahead (replace or overwrite in place): the same
// checks, nothing of the file changed. A probe file may come and go in the folder.
bool CanReplaceFile(const std::string& path);
