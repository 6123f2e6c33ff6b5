#include "sim/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/line_assembler.h"
#include "text/utf8.h"

std::string JsonEscaped(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    const size_t length = ValidUtf8Length(bytes);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      bytes.remove_prefix(1);
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

namespace {

std::string Milliseconds(double tMs) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", tMs);
  return time;
}

}  // namespace

std::string RecordEntry(double tMs, std::string_view raw, std::string_view more) {
  const std::string_view line = WithoutLineEnd(raw);
  std::string entry =
      "{\"t_ms\": " + Milliseconds(tMs) + ", \"line\": \"" + JsonEscaped(line) + "\", \"hex\": \"";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : raw) {
    // High half first, so 2B gives "2B"; without the cast a negative char would index before the
    // table.
    entry += kDigits[static_cast<unsigned char>(c) >> 4];
    entry += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return entry + "\"" + std::string(more) + "}";
}

std::string EventEntry(double tMs, std::string_view event, long module) {
  return "{\"t_ms\": " + Milliseconds(tMs) + ", \"event\": \"" + JsonEscaped(event) +
         "\", \"module\": " + std::to_string(module) + "}";
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::Open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

bool RecordFile::Append(double tMs, std::string_view raw, std::string_view more) {
  return AppendEntry(RecordEntry(tMs, raw, more));
}

bool RecordFile::AppendEntry(const std::string& text) {
  if (fd_ < 0) return true;
  // The line end goes into the same write, so a reader following the file isn't left waiting for
  // it.
  const std::string entry = text + "\n";
  size_t done = 0;
  while (done < entry.size()) {
    // A write may take only part of the entry; the next one resumes after `done`.
    const ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
