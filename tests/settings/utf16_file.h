#pragma once

#include <string>
#include <string_view>

// The bytes of UTF-16 text in little-endian order, as a file holds them after its byte-order
// mark.
inline std::string Utf16LeBytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// A whole UTF-16LE file: the byte-order mark, then the text.
inline std::string Utf16LeFile(std::u16string_view text) {
  return "\xFF\xFE" + Utf16LeBytes(text);
}
