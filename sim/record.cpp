/*
 * Turns received lines and module events into one-line JSON objects and appends them to a file.
 * RecordEntry and EventEntry build the text, with JsonEscaped making strings fit for JSON; Append
 * passes its entry on to AppendEntry, which does the writing. Invalid bytes lose their value in
 * "line", so "hex" is the exact copy.
 */
#include "sim/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/line_assembler.h"

namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when there is none.
size_t Utf8SequenceLength(std::string_view bytes) {
  const auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Read without a size check: `bytes` must not be empty, which JsonEscaped's loop condition
  // ensures.
  const unsigned char lead = at(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms and 80 to BF only continue a sequence, so they all
  // end at 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first, so a sequence cut off by the end is never read past: E2 82 alone
  // gives 0.
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string JsonEscaped(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    const size_t length = Utf8SequenceLength(bytes);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Only one byte is dropped, so a valid character right after a bad byte survives: C3 41
      // becomes U+FFFD and "A".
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
