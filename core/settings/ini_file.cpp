/*
 * Keeps an INI file as a document in memory and words the failures of reading and writing it.
 * Document() loads the file at first use and records in state_ how that went; reads and writes
 * both go through it, and WriteString refuses when the state shows contents that could not be had.
 * UpdateFile replaces the file with the whole document, but only once a write has set changed_.
 */
#include "settings/ini_file.h"

#include <utility>

#include "platform/system_error.h"
#include "text/text_to_int.h"

namespace {

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// The messages of the settings writer. The path is shown in the tool's code page.
std::string UnableToWrite(const std::string& path) {
  return "Unable to write to " + PathAsText(path);
}

std::string NotARegularFile(const std::string& path) {
  return UnableToWrite(path) + ": not a regular file";
}

// What the file operation was doing when it failed, as the cause line names it.
const char* StepWords(FileStep step) {
  switch (step) {
    // No step recorded: leaves the switch for the general words at the end.
    case FileStep::kNone:
      break;
    case FileStep::kFindFile:
      return "Finding the file";
    case FileStep::kCheckFile:
      return "Checking that the file may be written";
    case FileStep::kCheckFolder:
      return "Checking that its folder takes a new file";
    case FileStep::kCreateFolder:
      return "Creating its folder";
    case FileStep::kCreateTemporary:
      return "Creating a temporary file beside it";
    case FileStep::kWriteTemporary:
      return "Writing the temporary file";
    case FileStep::kFlushTemporary:
      return "Flushing the temporary file to disk";
    case FileStep::kRename:
      return "Renaming the temporary file over it";
    case FileStep::kOpenFile:
      return "Opening it";
    case FileStep::kReadFile:
      return "Reading it";
    case FileStep::kWriteFile:
      return "Writing it in place";
    case FileStep::kCutFile:
      return "Cutting it to its new length";
    case FileStep::kFlushFile:
      return "Flushing it to disk";
  }
  return "Writing it";
}

std::string LineBreakInValue(const std::string& ident) {
  return "The value of '" + ident + "' holds a line break and was not saved";
}

std::string LineBreakInName(const std::string& name) {
  return "The name '" + name + "' holds a line break and was not saved";
}

}  // namespace

std::string UnableToWriteText(const std::string& path, const FileResult& failure) {
  return UnableToWrite(path) + "\n" + StepWords(failure.failedStep) +
         " failed: " + SystemErrorText(failure.cause) + ".";
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

ProfileDocument& TIniFile::Document() const {
  // Each state but kNotRead is set together with document_, so the optional holds a value here.
  if (state_ != State::kNotRead) return *document_;
  const FileBytes read = ReadFileBytes(fileName_);
  // A failed read still yields an empty document, so lookups fall back to their defaults instead
  // of failing.
  document_.emplace(read.bytes.value_or(""));
  readFailure_ = read.result;
  if (read.bytes) {
    state_ = State::kRead;
  } else {
    // The kind is asked only after a failed read. It separates a missing file, which a write may
    // create, from an entry that is there and must not be overwritten.
    switch (KindOfEntry(fileName_)) {
      case EntryKind::kMissing:
        state_ = State::kMissing;
        break;
      case EntryKind::kRegularFile:
        state_ = State::kUnreadable;
        break;
      case EntryKind::kOther:
        state_ = State::kNotRegularFile;
        break;
    }
  }
  return *document_;
}

void TIniFile::StartFrom(const std::string& otherFile) {
  if (state_ != State::kNotRead || KindOfEntry(fileName_) != EntryKind::kMissing) return;
  const std::optional<std::string> bytes = ReadFileBytes(otherFile).bytes;
  if (!bytes) return;
  document_.emplace(*bytes);
  // Marks the document as loaded, so Document() will not read again and drop the copied text.
  // changed_ stays false: the copy alone is not written to disk until a WriteString follows.
  state_ = State::kMissing;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
  return Document().ReadString(section, ident).value_or(defaultValue);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident,
                              int32_t defaultValue) const {
  try {
    // An absent key becomes empty text and ends in the same EConvertError as text that is no
    // number.
    return TextToInt(ReadString(section, ident, ""));
  } catch (const EConvertError&) {
    return defaultValue;
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  // All refusals come before the document is touched, so a rejected write changes neither the
  // document nor changed_.
  if (HasLineBreak(value)) throw ToolError(LineBreakInValue(ident));
  for (const std::string* name : {&section, &ident}) {
    if (HasLineBreak(*name)) throw ToolError(LineBreakInName(*name));
  }
  // Must run before the tests of state_, because the first call is what sets it.
  ProfileDocument& document = Document();
  // A file that is there but cannot be read is never replaced: its contents would be lost.
  if (state_ == State::kUnreadable) {
    throw EIniFileException(UnableToWriteText(fileName_, readFailure_));
  }
  if (state_ == State::kNotRegularFile) throw EIniFileException(NotARegularFile(fileName_));
  document.WriteString(section, ident, value);
  // Set even when the value equals the stored one, so UpdateFile then writes the file anyway.
  changed_ = true;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::UpdateFile() {
  if (!changed_) return;
  // document_ holds a value here, since changed_ is set only after Document() has loaded it.
  // changed_ is not cleared afterwards, so a call repeated after a failure tries again with the
  // same contents.
  const Replacement replaced = ReplaceFileBytes(fileName_, document_->FileBytes());
  switch (replaced.result) {
    case ReplaceResult::kReplaced:
      return;
    case ReplaceResult::kNotRegularFile:
      throw EIniFileException(NotARegularFile(fileName_));
    case ReplaceResult::kFailed:
      // Leaves the switch for the throw below, which names the failed step and the system's
      // reason.
      break;
  }
  throw EIniFileException(UnableToWriteText(fileName_, replaced.failure));
}
