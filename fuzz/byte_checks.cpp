#include "fuzz/byte_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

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
