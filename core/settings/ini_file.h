#pragma once

#include <cstdint>
#include <string>

// An INI file on disk, read and written one key at a time. Opening touches no disk; every
// read goes to the file, and every write reaches the disk before it returns.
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

  // Creates the file and the section when missing. Throws ToolError "Unable to write to %s"
  // (the full path) when the file may not be written; the file then stays as it was.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Writes the value as signed decimal text.
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);

  // Nothing is cached: each write has already reached the disk.
  void UpdateFile() {}

 private:
  std::string fileName_;
};
