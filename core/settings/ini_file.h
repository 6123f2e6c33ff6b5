#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "settings/profile_document.h"
#include "text/tool_error.h"

// The file at the path cannot be read to be updated, or cannot be written: the message is
// "Unable to write to %s" with the path and a second line with the step that failed and the
// system's reason (UnableToWriteText), or ": not a regular file" after the path.
class EIniFileException : public ToolError {
 public:
  using ToolError::ToolError;
};

// "Unable to write to %s" with the path, then on a second line what failed and why, as in
// "Creating a temporary file beside it failed: Read-only file system (errno 30)." (code page
// 936; the line ends in a full stop, so the error box adds none).
std::string UnableToWriteText(const std::string& path, const FileResult& failure);

// An INI file. Opening touches no disk; the file is read once, at the first read or write, and
// the writes change that copy in memory until UpdateFile puts them on disk in one replacement
// (see ReplaceFileBytes). Writes not followed by UpdateFile are dropped with the object.
class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  // The stored value (at most 2047 bytes), or `defaultValue` when the key is absent or the
  // file cannot be read.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) const;
  // The stored value converted with TextToInt, or `defaultValue` when the key is absent,
  // empty or does not convert. Never fails.
  int32_t ReadInteger(const std::string& section, const std::string& ident,
                      int32_t defaultValue) const;

  // Sets the key in memory, creating the section when missing. Throws ToolError naming the key
  // when the value holds a line break (it could not stand on one line), and EIniFileException
  // when the file is there but cannot be read (its other lines would be lost) or is no
  // regular file.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Writes the value as signed decimal text.
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);

  // Puts every write on disk at once, creating the file when missing; does nothing when nothing
  // was written. Throws EIniFileException when the file may not be written; the file then
  // stays as it was.
  void UpdateFile();

  // When this file is missing, starts from the text of another file that can be read, so a
  // file that moves to a new place keeps its other sections, keys and comments. Call it before
  // the first read or write.
  void StartFrom(const std::string& otherFile);

 private:
  enum class State { kNotRead, kRead, kMissing, kUnreadable, kNotRegularFile };

  // Reads the file at the first use; an empty text when it is missing or cannot be read.
  ProfileDocument& Document() const;

  std::string fileName_;
  // The file as first read, kept for the later reads and writes.
  mutable State state_ = State::kNotRead;
  mutable std::optional<ProfileDocument> document_;
  mutable FileResult readFailure_;  // why the file could not be read (kUnreadable)
  bool changed_ = false;
};
