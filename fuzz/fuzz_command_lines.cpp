// The command-line builders on arbitrary edit box texts: every line is its command word, an
// argument and CR LF; the argument is what the box held, trimmed, with only the allowed
// separators taken out; blanks and control bytes around the text never matter.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/command_lines.h"
#include "fuzz/byte_checks.h"
#include "fuzz/fuzz_check.h"
#include "text/text_to_int.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace {

using namespace std::string_view_literals;

// Bytes that trimming removes around a text.
constexpr std::string_view kPadding = "\0\t \r\n\x1f"sv;

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool AllBlankOrControl(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsBlankOrControl);
}

// The argument of `line`, after checking that the line is `word`, argument, CR LF.
std::string_view Argument(std::string_view line, std::string_view word) {
  FUZZ_REQUIRE(line.starts_with(word));
  FUZZ_REQUIRE(line.ends_with("\r\n"));
  FUZZ_REQUIRE(line.size() >= word.size() + 2);
  return line.substr(word.size(), line.size() - word.size() - 2);
}

// `text` without any of the bytes in `bytes`.
std::string Without(std::string_view text, std::string_view bytes) {
  std::string kept;
  for (char c : text) {
    if (bytes.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

// True when the bytes taken out of `whole` to leave `part` are all in `allowed`.
bool OnlyRemoved(std::string_view part, std::string_view whole, std::string_view allowed) {
  return IsSubsequence(part, whole) && IsSubsequence(Without(whole, allowed), part);
}

void CheckTrim(std::string_view box) {
  const std::string trimmed = TrimText(box);
  FUZZ_REQUIRE(trimmed.empty() == AllBlankOrControl(box));
  if (trimmed.empty()) return;
  FUZZ_REQUIRE(!IsBlankOrControl(trimmed.front()) && !IsBlankOrControl(trimmed.back()));
  const std::size_t at = box.find(trimmed);
  FUZZ_REQUIRE(at != std::string_view::npos);
  FUZZ_REQUIRE(AllBlankOrControl(box.substr(0, at)));
  FUZZ_REQUIRE(AllBlankOrControl(box.substr(at + trimmed.size())));
}

void CheckName(std::string_view box) {
  const std::optional<std::string> line = NameLine(box);
  FUZZ_REQUIRE(!line == AllBlankOrControl(box));
  if (!line) return;
  const std::string_view name = Argument(*line, "AT+NAME");
  FUZZ_REQUIRE(IsValidUtf8(name));
  FUZZ_REQUIRE(!name.empty() && !IsBlankOrControl(name.front()) && !IsBlankOrControl(name.back()));
  FUZZ_REQUIRE(SameLowBytes(name, TrimText(box)));
  if (IsAscii(box)) FUZZ_REQUIRE(name == TrimText(box));
}

void CheckMac(std::string_view box) {
  const std::optional<std::string> line = MacLine(box);
  const std::string trimmed = TrimText(box);
  if (IsAscii(box)) FUZZ_REQUIRE(line.has_value() == (Without(trimmed, " :-").size() == 12));
  if (!line) return;
  const std::string_view address = Argument(*line, "AT+MAC");
  FUZZ_REQUIRE(address.size() == 12);
  // Blank, colon, hyphen and the two bytes of the full-width colon, which go in pairs.
  FUZZ_REQUIRE(OnlyRemoved(address, trimmed, " :-\xA3\xBA"));
  FUZZ_REQUIRE(std::count(trimmed.begin(), trimmed.end(), '\xA3') -
                   std::count(address.begin(), address.end(), '\xA3') ==
               std::count(trimmed.begin(), trimmed.end(), '\xBA') -
                   std::count(address.begin(), address.end(), '\xBA'));
  if (IsAscii(box)) FUZZ_REQUIRE(address == Without(trimmed, " :-"));
}

void CheckUuid(std::string_view box) {
  const std::string line = UuidLine(box);
  const std::string_view uuid = Argument(line, "AT+IBUUID");
  const std::string trimmed = TrimText(box);
  FUZZ_REQUIRE(OnlyRemoved(uuid, trimmed, "-"));
  if (IsAscii(box)) FUZZ_REQUIRE(uuid == Without(trimmed, "-"));
}

// The outcome of a number builder: its line, "refused", or the conversion message.
std::string Outcome(const std::function<std::optional<std::string>(std::string_view)>& build,
                    std::string_view box) {
  try {
    return build(box).value_or("refused");
  } catch (const EConvertError& error) {
    return "error " + error.Message();
  }
}

void CheckNumber(const std::function<std::optional<std::string>(std::string_view)>& build,
                 std::string_view word, std::string_view box) {
  const std::string outcome = Outcome(build, box);
  if (AllBlankOrControl(box)) {
    FUZZ_REQUIRE(outcome == "refused");
    return;
  }
  const std::string trimmed = TrimText(box);
  std::optional<int32_t> value;
  try {
    value = TextToInt(trimmed);
  } catch (const EConvertError& error) {
    FUZZ_REQUIRE(outcome == "error " + error.Message());
    return;
  }
  const std::string_view digits = Argument(outcome, word);
  // "%04X": upper-case digits, padded to four, never cut, no padding beyond four.
  FUZZ_REQUIRE(digits.size() >= 4 && digits.size() <= 8);
  FUZZ_REQUIRE(digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos);
  FUZZ_REQUIRE(digits.size() == 4 || digits.front() != '0');
  uint32_t sent = 0;
  const auto [stop, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), sent, 16);
  FUZZ_REQUIRE(error == std::errc() && stop == digits.data() + digits.size());
  FUZZ_REQUIRE(sent == static_cast<uint32_t>(*value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view box(reinterpret_cast<const char*>(data), size);
  CheckTrim(box);
  CheckName(box);
  CheckMac(box);
  CheckUuid(box);
  CheckNumber(MajorLine, "AT+MAJOR", box);
  CheckNumber(MinorLine, "AT+MINOR", box);

  // Blanks and control bytes around the text change no line and no outcome.
  const std::string padded = std::string(kPadding) + std::string(box) + std::string(kPadding);
  FUZZ_REQUIRE(NameLine(padded) == NameLine(box));
  FUZZ_REQUIRE(MacLine(padded) == MacLine(box));
  FUZZ_REQUIRE(UuidLine(padded) == UuidLine(box));
  FUZZ_REQUIRE(Outcome(MajorLine, padded) == Outcome(MajorLine, box));
  FUZZ_REQUIRE(Outcome(MinorLine, padded) == Outcome(MinorLine, box));
  return 0;
}
