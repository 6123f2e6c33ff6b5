/*
 * Turns text into a signed 32-bit integer or throws. Parse skips leading spaces and picks
 * hexadecimal or decimal by the prefix. The helpers report failure as an empty result, and
 * TextToInt alone turns that into EConvertError, quoting the whole input.
 */
#include "text/text_to_int.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// One or more hexadecimal digits, at most 32 significant bits, read as two's complement.
std::optional<int32_t> ParseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const std::optional<int> digit = HexDigit(c);
    // Checked before multiplying, so the next digit cannot push bits out of 32. "FFFFFFFF" reaches
    // 0x0FFFFFFF before its eighth digit, passes and reads as -1; "100000000" fails at its ninth
    // digit. Leading zeros cost nothing.
    if (!digit || value > 0x0FFFFFFFu) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(*digit);
  }
  return static_cast<int32_t>(value);
}

// An optional sign directly followed by one or more decimal digits, within 32 bits.
std::optional<int32_t> ParseDecimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // One above INT32_MAX, the magnitude of INT32_MIN: "-2147483648" is accepted, and the check
  // after the loop refuses the same digits without a minus. Stopping beyond this limit also keeps
  // the 64-bit sum from overflowing on long input.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::optional<int32_t> Parse(std::string_view text) {
  // Only spaces are skipped, and only in front: a tab or a trailing space fails as a non-digit.
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  // A sign cannot precede a hexadecimal prefix: "-$10" goes to ParseDecimal and fails at '$'.
  if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
    return ParseHex(text.substr(1));
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseHex(text.substr(2));
  }
  return ParseDecimal(text);
}

}  // namespace

int32_t TextToInt(const std::string& text) {
  const std::optional<int32_t> value = Parse(text);
  if (!value) throw EConvertError("'" + text + "' is not a valid integer value");
  return *value;
}
