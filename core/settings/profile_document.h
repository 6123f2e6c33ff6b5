#pragma once

#include <optional>
#include <string>
#include <string_view>

// The whole text of one profile file in memory, read and changed with code page 936 section
// names, keys and values, and given back as the file's bytes.
// - A file that starts with a UTF-16LE byte-order mark is UTF-16LE text, as the system's
//   profile functions read it: it stays UTF-16LE, and names and values are converted from and
//   to code page 936 (a character without a code page 936 form reads as '?'). A byte left
//   over after the last whole code unit stays at the end.
// - A UTF-8 byte-order mark at the start is kept but does not belong to the first line, so
//   the section header after it is read; the rest is code page 936 bytes like any other file.
// - Anything else is code page 936 bytes.
class ProfileDocument {
 public:
  explicit ProfileDocument(std::string_view fileBytes);

  // The value (at most kProfileValueMax bytes), or nothing when the key is absent.
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  // Sets the key; false, with nothing changed, when the section, key or value holds a CR or LF.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  std::string FileBytes() const;

 private:
  bool utf16_ = false;
  std::string byteOrderMark_;
  std::string text_;       // code page 936 text after the byte-order mark
  std::u16string text16_;  // UTF-16 text after the byte-order mark
  std::string leftOver_;   // a UTF-16LE file's odd last byte
};
