#pragma once

#include <string>
#include <string_view>

// One received line as a JSON object on one line (no line end):
// {"t_ms": 1234.5, "line": "AT+RST", "hex": "41542B5253540D0A"}
// `raw` holds every byte received for the line, its line end included; "line" shows it
// without the line end, as UTF-8, each byte of an invalid sequence as U+FFFD.
// `more` (", \"module\": 2") is added before the closing brace as it is.
std::string RecordEntry(double tMs, std::string_view raw, std::string_view more = {});

// A change of the seated module, as one JSON object on one line (no line end):
// {"t_ms": 1234.5, "event": "seated", "module": 2}
std::string EventEntry(double tMs, std::string_view event, long module);

// The bytes as a JSON string body: quotes, backslashes and control characters escaped,
// valid UTF-8 kept, every other byte replaced by U+FFFD.
std::string JsonEscaped(std::string_view bytes);

// Appends entries to a record file as they come, one write each, so that a reader following
// the file sees every line as soon as it was received.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates or empties the file; false with errno set on failure.
  bool Open(const std::string& path);
  // Does nothing when no file is open; false with errno set when the write fails.
  bool Append(double tMs, std::string_view raw, std::string_view more = {});
  // Appends one entry as it is (no line end: one is added).
  bool AppendEntry(const std::string& entry);

 private:
  int fd_ = -1;
};
