#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// A log of what a station did, for the engineer to read afterwards: UTF-8 lines, each the time
// in UTC and the text, "2026-12-15T14:03:07.125Z  slot 2: the adapter is gone". Each line is
// appended and flushed on its own, so a program that crashes loses no line written before. When
// a line would take the file past `rotateAt` bytes, the file becomes PATH.1 (PATH.1 becomes
// PATH.2, and so on; the one past `keep` goes) and a new file begins. Written from any thread.
//
// A log that cannot be written stops nothing: the line is lost, the first trouble is kept for
// the window to say, and the next line tries the file again.
class LogFile {
 public:
  struct Options {
    std::uint64_t rotateAt = 10 * 1024 * 1024;
    int keep = 3;  // old files: PATH.1 (the newest) to PATH.keep; at least 1
  };

  // Nothing is opened before the first line.
  explicit LogFile(std::string path) : LogFile(std::move(path), Options{}) {}
  LogFile(std::string path, Options options);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends the text, a log line for each of its lines (all with the same time). False when it
  // could not be written.
  bool Write(std::string_view text);
  // The log's first trouble, to be said once: "the log PATH cannot be written: REASON" (lines
  // were lost) or "the log PATH cannot be moved to PATH.1: REASON" (it grows on), with the
  // system's reason; empty while there was none. Never waits for a write.
  std::string Trouble() const;
  const std::string& path() const { return path_; }

 private:
  // The file open for appending, or the system's reason why not.
  std::optional<std::string> Open();
  // Moves the full file up to PATH.1 and the older ones up a place; the system's reason when
  // the file could not be moved (lines then go on into it).
  std::optional<std::string> Rotate();
  // Keeps the text when it is the first trouble.
  void Troubled(const std::string& text);

  const std::string path_;
  const Options options_;
  std::mutex mutex_;  // the file
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;  // bytes in the file, as far as this log counts them
  mutable std::mutex troubleMutex_;
  std::string trouble_;
};
