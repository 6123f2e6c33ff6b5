#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reading and updating the text of a profile (INI) file one key at a time, with the rules of
// the system's profile-file functions. Pure functions over the file's text: code page 936
// bytes, or the UTF-16 code units of a file that starts with a UTF-16LE byte-order mark (the
// same rules, each unit one character).
//
// Reading: section and key names match without regard to the case of ASCII letters; blanks
// (space, tab, VT) around names and values are ignored; a value wrapped in one matching pair
// of ' or " loses that pair; a line whose first non-blank is ';' is a comment; only the first
// section of a name is searched and the first of repeated keys counts; lines end in CR LF,
// LF or CR; text before the first section holds no keys.
// - A line whose first non-blank is '[' starts a section, named by the text up to the first
//   ']' (the rest of the line is ignored); without any ']' the name runs to the end of the
//   line, as the system's profile functions read such a header.
// - Any other line is a key: the text before its first '=' names it, the rest is its value.
//   A line without '=' is a key without a value: it reads as an absent key, and a write of
//   that key fills its line.

// The longest value a read gives back; a longer stored value is cut to its first bytes.
inline constexpr std::size_t kProfileValueMax = 2047;

// The value of `key` in section `section`, or nothing when the key is absent or has no value.
// Cut to kProfileValueMax bytes.
std::optional<std::string> ProfileReadString(std::string_view text, std::string_view section,
                                             std::string_view key);

// `text` with `key` of `section` set to `value`, written unquoted; every other byte stays.
// A present key is replaced on its own line, keeping the file's spelling of the key; a new
// key goes right after the section's last key line; a new section goes at the end. Every
// written line ends in CR LF. Nothing when the section, key or value holds a CR or LF, which
// could not stand on one line.
std::optional<std::string> ProfileWriteString(std::string_view text, std::string_view section,
                                              std::string_view key, std::string_view value);

// The same over UTF-16 text. The value read is not cut.
std::optional<std::u16string> ProfileReadString(std::u16string_view text,
                                                std::u16string_view section,
                                                std::u16string_view key);
std::optional<std::u16string> ProfileWriteString(std::u16string_view text,
                                                 std::u16string_view section,
                                                 std::u16string_view key,
                                                 std::u16string_view value);
