// The code page 936 <-> UTF-8 conversions on arbitrary bytes: both always finish, the UTF-8
// side is always well formed, no delimiter byte is lost or made up, and a text made only of
// characters the code page knows comes back unchanged. The same for code page 936 <-> UTF-16,
// with the bytes also read as UTF-16LE code units.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/byte_checks.h"
#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"
#include "text/utf16le.h"
#include "text/utf8.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::size_t Count(std::string_view text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

void CheckFromCp936(std::string_view cp936) {
  const std::string utf8 = Cp936ToUtf8(cp936);
  FUZZ_REQUIRE(IsValidUtf8(utf8));
  FUZZ_REQUIRE(SameLowBytes(cp936, utf8));
  // Nothing was replaced, so every byte belonged to a character of the code page.
  if (utf8.find(kReplacement) == std::string::npos) FUZZ_REQUIRE(Utf8ToCp936(utf8) == cp936);
}

void CheckToCp936(std::string_view utf8) {
  const std::string cp936 = Utf8ToCp936(utf8);
  // '?' stands for every character without a code page 936 form and every invalid piece.
  FUZZ_REQUIRE(SameLowBytes(utf8, cp936, '?'));
  FUZZ_REQUIRE(Count(cp936, '?') >= Count(utf8, '?'));
  const std::string back = Cp936ToUtf8(cp936);
  FUZZ_REQUIRE(back.find(kReplacement) == std::string::npos);
  if (IsValidUtf8(utf8) && Count(cp936, '?') == Count(utf8, '?')) FUZZ_REQUIRE(back == utf8);
}

// The UTF-16 conversions agree with the UTF-8 ones on the characters they give.
void CheckUtf16(std::string_view bytes) {
  const std::u16string utf16 = Cp936ToUtf16(bytes);
  const std::string utf8 = Cp936ToUtf8(bytes);
  FUZZ_REQUIRE(Utf16ToCp936(utf16) == Utf8ToCp936(utf8));
  if (utf8.find(kReplacement) == std::string::npos) FUZZ_REQUIRE(Utf16ToCp936(utf16) == bytes);
  const std::u16string units = FromUtf16LeBytes(bytes);
  const std::string cp936 = Utf16ToCp936(units);
  // Every unit below 0x40 comes over as its byte; '?' also stands for what has no form.
  std::string low;
  for (const char16_t unit : units) {
    if (unit < 0x40) low += static_cast<char>(unit);
  }
  FUZZ_REQUIRE(SameLowBytes(low, cp936, '?'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckFromCp936(bytes);
  CheckToCp936(bytes);
  CheckUtf16(bytes);
  return 0;
}
