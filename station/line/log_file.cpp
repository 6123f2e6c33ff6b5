#include "station/line/log_file.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "station/identity/utc_time.h"

namespace {

std::string ReasonOfErrno() {
  return SystemErrorTextUtf8(std::error_code(errno, std::generic_category()));
}

// The text's lines, each after the time: a line end inside a text never makes a line without
// one, and a carriage return is left out.
std::string Stamped(std::string_view text, const std::string& time) {
  std::string lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines += time + "  " + std::string(line) + "\n";
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

LogFile::LogFile(std::string path, Options options) : path_(std::move(path)), options_(options) {}

LogFile::~LogFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::optional<std::string> LogFile::Open() {
  // Binary: each line ends in a line feed alone on Windows as well.
  errno = 0;
  file_ = OpenFile(path_, "ab");
  if (file_ == nullptr) return ReasonOfErrno();
  // An earlier run's lines count towards the size; one whose size cannot be told is rotated.
  const long size = std::fseek(file_, 0, SEEK_END) == 0 ? std::ftell(file_) : -1;
  size_ = size >= 0 ? static_cast<std::uint64_t>(size) : options_.rotateAt;
  return std::nullopt;
}

std::optional<std::string> LogFile::Rotate() {
  std::fclose(file_);
  file_ = nullptr;
  for (int older = options_.keep; older > 1; --older) {
    // A missing one is no trouble: the log has not been rotated that often yet.
    MoveFileOver(path_ + "." + std::to_string(older - 1), path_ + "." + std::to_string(older));
  }
  const FileResult moved = MoveFileOver(path_, path_ + ".1");
  if (!moved) return SystemErrorTextUtf8(moved.cause);
  return std::nullopt;
}

bool LogFile::Write(std::string_view text) {
  using namespace std::chrono;
  const std::string lines = Stamped(text, UtcText(floor<milliseconds>(system_clock::now())));
  std::lock_guard lock(mutex_);
  const auto openFailed = [this] {
    const std::optional<std::string> why = file_ == nullptr ? Open() : std::nullopt;
    if (why) Troubled("the log " + path_ + " cannot be written: " + *why);
    return why.has_value();
  };
  if (openFailed()) return false;
  if (size_ > 0 && size_ + lines.size() > options_.rotateAt) {
    const std::optional<std::string> notMoved = Rotate();
    if (notMoved)
      Troubled("the log " + path_ + " cannot be moved to " + path_ + ".1: " + *notMoved);
    if (openFailed()) return false;
    // A file that could not be moved is tried again once it has grown as much again.
    if (notMoved) size_ = 0;
  }
  errno = 0;
  if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() ||
      std::fflush(file_) != 0) {
    Troubled("the log " + path_ + " cannot be written: " + ReasonOfErrno());
    std::fclose(file_);  // opened again for the next line
    file_ = nullptr;
    return false;
  }
  size_ += lines.size();
  return true;
}

void LogFile::Troubled(const std::string& text) {
  std::lock_guard lock(troubleMutex_);
  if (trouble_.empty()) trouble_ = text;
}

std::string LogFile::Trouble() const {
  std::lock_guard lock(troubleMutex_);
  return trouble_;
}
