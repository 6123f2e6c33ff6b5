#include "commands/command_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "platform/codepage.h"
#include "text/cp936.h"
#include "text/text_to_int.h"
#include "text/trim.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kMacLength = 12;

// Copies `text` without the characters listed in `removed`.
std::string RemoveCharacters(std::string_view text,
                             std::initializer_list<std::string_view> removed) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    // In the bytes B0 A3 BA C3 the pair A3 BA straddles two characters; stepping by whole
    // characters keeps it from being taken for a full-width colon.
    const std::string_view character = text.substr(at, Cp936CharLength(text, at));
    if (std::find(removed.begin(), removed.end(), character) == removed.end()) kept += character;
    at += character.size();
  }
  return kept;
}

std::string Line(std::string_view word, std::string_view argument) {
  std::string line(word);
  line += argument;
  line += kLineEnd;
  return line;
}

std::optional<std::string> NumberLine(std::string_view word, std::string_view box) {
  const std::string trimmed = TrimText(box);
  if (trimmed.empty()) return std::nullopt;
  const auto value = static_cast<uint32_t>(TextToInt(trimmed));
  // Room for eight digits and the terminator: 300 gives "012C", while -1 becomes "FFFFFFFF"
  // through the unsigned cast.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return Line(word, digits);
}

}  // namespace

bool CarriesLineBreak(std::string_view line) {
  // Only one ending is taken off, so "AT+RST\r\n\r\n" still counts as carrying a break.
  if (line.ends_with(kLineEnd)) line.remove_suffix(kLineEnd.size());
  return line.find_first_of("\r\n") != std::string_view::npos;
}

std::string NormaliseMac(std::string_view text) {
  // Blank, colon, full-width colon (A3 BA), hyphen.
  return RemoveCharacters(TrimText(text), {" ", ":", "\xA3\xBA", "-"});
}

std::optional<std::string> NameLine(std::string_view box) {
  const std::string trimmed = TrimText(box);
  if (trimmed.empty()) return std::nullopt;
  return Line("AT+NAME", Cp936ToUtf8(trimmed));
}

std::optional<std::string> MacLine(std::string_view box) {
  const std::string address = NormaliseMac(box);
  if (address.size() != kMacLength) return std::nullopt;
  return Line("AT+MAC", address);
}

std::string UuidDigits(std::string_view box) {
  return RemoveCharacters(TrimText(box), {"-"});
}

std::string UuidLine(std::string_view box) {
  return Line("AT+IBUUID", UuidDigits(box));
}

std::optional<std::string> MajorLine(std::string_view box) {
  return NumberLine("AT+MAJOR", box);
}

std::optional<std::string> MinorLine(std::string_view box) {
  return NumberLine("AT+MINOR", box);
}
