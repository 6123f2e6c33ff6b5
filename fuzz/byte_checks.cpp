/*
 * Gives yes-or-no answers about byte strings, for checking text before and after a conversion.
 * Each function makes its own pass over its input and keeps no state. Bytes are cast to unsigned
 * char before range tests, as plain char may be negative.
 */
#include "fuzz/byte_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Byte-value counts of the values below 0x40.
std::array<std::size_t, 0x40> LowByteCounts(std::string_view text) {
  std::array<std::size_t, 0x40> counts{};
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The size test keeps the index inside the array; bytes from 0x40 up are not counted.
    if (byte < counts.size()) ++counts[byte];
  }
  return counts;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t trail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      trail = 0;
    } else if (InRange(lead, 0xC2, 0xDF)) {
      trail = 1;
    } else if (InRange(lead, 0xE0, 0xEF)) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (InRange(lead, 0xF0, 0xF4)) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Must come before the loop, which reads text[at + i] without a bounds check. Subtracting from
    // the size avoids adding past the end: with 2 bytes left, a lead byte that needs 2 more fails
    // as 1 < 2.
    if (text.size() - at - 1 < trail) return false;
    for (std::size_t i = 1; i <= trail; ++i) {
      if (!InRange(static_cast<unsigned char>(text[at + i]), low, high)) return false;
      // Only the first byte after the lead has a narrowed range; 0xED 0x9F 0xBF passes, while 0xED
      // 0xA0 0x80 fails.
      low = 0x80;
      high = 0xBF;
    }
    at += trail + 1;
  }
  return true;
}

bool SameLowBytes(std::string_view a, std::string_view b, int ignored) {
  std::array<std::size_t, 0x40> countsA = LowByteCounts(a);
  std::array<std::size_t, 0x40> countsB = LowByteCounts(b);
  // Clearing the count on both sides takes that value out of the comparison; the default -1
  // ignores nothing. Only counts are compared, so a changed order goes unnoticed.
  if (ignored >= 0 && ignored < 0x40) countsA[ignored] = countsB[ignored] = 0;
  return countsA == countsB;
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (char c : whole) {
    // Taking the earliest match for each byte is enough, as it leaves the most of `whole` for the
    // rest. "ac" is found in "abc", "ca" is not, and an empty `part` always matches.
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
