#pragma once

#include <cstddef>
#include <string_view>

// How the code page conversions of every platform split UTF-8 into characters, so that each
// invalid piece becomes the same replacement everywhere.

// The length of the UTF-8 character at the start of `rest` (not empty) when it is well formed,
// else the length of its longest valid beginning (at least one byte).
inline std::size_t Utf8CharacterLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t trail_count = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t length = 1;
  for (std::size_t i = 1; i <= trail_count && i < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    if (byte < low || byte > high) break;
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}
