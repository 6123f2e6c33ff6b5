// TextToInt on arbitrary bytes: it either gives a value or throws EConvertError with the
// conversion message, and it agrees with a second reading of the same grammar built on
// std::from_chars.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "text/text_to_int.h"

namespace {

// The whole of `digits` read in `base` into T, or nothing.
template <typename T>
std::optional<T> WholeNumber(std::string_view digits, int base) {
  T value{};
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Blanks, then "$", "x", "X", "0x" or "0X" and 32 bits of hexadecimal digits taken as two's
// complement, or a sign and decimal digits within 32 bits.
std::optional<int32_t> SecondReading(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  std::optional<std::string_view> hex;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    hex = text.substr(2);
  } else if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
    hex = text.substr(1);
  }
  if (hex) {
    const std::optional<uint32_t> bits = WholeNumber<uint32_t>(*hex, 16);
    if (!bits) return std::nullopt;
    return static_cast<int32_t>(*bits);
  }
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take this sign
  }
  return WholeNumber<int32_t>(text, 10);
}

std::optional<int32_t> Converted(const std::string& text) {
  try {
    return TextToInt(text);
  } catch (const EConvertError& error) {
    // The message is a NUL-terminated text, so it can only be compared whole for texts
    // without NUL bytes (the only ones an edit box or the settings file hands over).
    if (text.find('\0') == std::string::npos) {
      FUZZ_REQUIRE(error.Message() == "'" + text + "' is not a valid integer value");
    }
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> value = Converted(text);
  FUZZ_REQUIRE(value == SecondReading(text));
  if (!value) return 0;

  FUZZ_REQUIRE(TextToInt(std::to_string(*value)) == *value);
  char hex[16];
  std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(*value));
  FUZZ_REQUIRE(TextToInt(hex) == *value);
  return 0;
}
