/*
 * Turns the values given for one unit into the ordered command lines to send, or refuses with the
 * field at fault and the reason. PlanUnit first settles which actions are wanted, then takes each
 * value through BoxText into code page 936, builds its line with the shared builders and adds
 * stricter checks for hex digits and range. The lines are returned only when all values have
 * passed, so a refusal never leaves half a plan.
 */
#include "cli/unit_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "commands/action_texts.h"
#include "commands/command_lines.h"
#include "commands/config_actions.h"
#include "platform/codepage.h"
#include "text/text_to_int.h"

namespace {

// Between two actions the window's operator clicks the next button; the module is given as
// long to answer as after the UUID line.
constexpr int kBetweenActionsMs = 1000;

constexpr std::size_t kMacDigits = 12;
constexpr std::size_t kUuidDigits = 32;
constexpr int32_t kLargestNumber = 0xFFFF;

// True for an empty text as well, so callers check the length separately. The cast is needed
// because isxdigit is undefined for a negative char.
bool AllHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The value as the window's box would hold it (code page 936), or the refusal.
std::variant<std::string, Refusal> BoxText(const char* field, const std::string& utf8) {
  if (utf8.find_first_of("\r\n") != std::string::npos) {
    return Refusal{field, "holds a line break"};
  }
  std::string cp936 = Utf8ToCp936(utf8);
  // Converting there and back reveals a loss: a character the code page lacks does not return as
  // it was, so the texts differ.
  if (Cp936ToUtf8(cp936) != utf8) {
    return Refusal{field, "holds characters that code page 936 cannot hold (or is not UTF-8)"};
  }
  return cp936;
}

std::string Utf8(const std::string& cp936) {
  return Cp936ToUtf8(cp936);
}

// A major or minor line, checked as the window checks it and then for the 16-bit range.
std::variant<std::string, Refusal> NumberLine(const char* field, const std::string& box,
                                              bool major) {
  std::optional<std::string> line;
  try {
    line = major ? MajorLine(box) : MinorLine(box);
  } catch (const EConvertError& error) {
    return Refusal{field, Utf8(error.Message())};
  }
  if (!line) return Refusal{field, Utf8(major ? kBadMajorText : kBadMinorText)};
  // The builder takes numbers outside 16 bits: 65536 would go out as "10000" and -1 as "FFFFFFFF".
  // TextToInt does not throw here, since the builder has already converted the same trimmed text.
  const int32_t value = TextToInt(TrimText(box));
  if (value < 0 || value > kLargestNumber) return Refusal{field, "is not from 0 to 65535"};
  return *line;
}

}  // namespace

std::variant<std::vector<PlannedLine>, Refusal> PlanUnit(const UnitValues& values) {
  std::vector<PlannedLine> lines;
  const bool beacon = values.uuid || values.major || values.minor;
  if (!values.name && !values.mac && !beacon && !values.reset) {
    return Refusal{"", "nothing to send: give a name, a MAC, an iBeacon identity or a reset"};
  }
  if (beacon && !(values.uuid && values.major && values.minor)) {
    // Names the first one missing in the order uuid, major, minor: a major alone gives "uuid".
    return Refusal{values.uuid ? (values.major ? "minor" : "major") : "uuid",
                   "an iBeacon identity needs a UUID, a major and a minor"};
  }

  if (values.name) {
    auto box = BoxText("name", *values.name);
    if (auto* refusal = std::get_if<Refusal>(&box)) return *refusal;
    const std::optional<std::string> line = NameLine(std::get<std::string>(box));
    if (!line) return Refusal{"name", "is empty"};
    lines.push_back({*line, kBetweenActionsMs});
  }
  if (values.mac) {
    auto box = BoxText("mac", *values.mac);
    if (auto* refusal = std::get_if<Refusal>(&box)) return *refusal;
    const std::optional<std::string> line = MacLine(std::get<std::string>(box));
    if (!line) return Refusal{"mac", Utf8(kBadMacText)};
    // MacLine checks only that 12 bytes remain, so "zzzzzzzzzzzz" would pass without this test.
    if (!AllHex(NormaliseMac(std::get<std::string>(box)))) {
      return Refusal{"mac", "is not 12 hexadecimal digits"};
    }
    lines.push_back({*line, kBetweenActionsMs});
  }
  if (beacon) {
    auto uuid = BoxText("uuid", *values.uuid);
    if (auto* refusal = std::get_if<Refusal>(&uuid)) return *refusal;
    const std::string uuidLine = UuidLine(std::get<std::string>(uuid));
    // The command word takes 9 characters and the line end 2, hence 11: a hyphenated UUID of 36
    // characters makes a line of 43 bytes and leaves 32 digits.
    const std::string digits = uuidLine.substr(9, uuidLine.size() - 11);  // AT+IBUUID ... CR LF
    if (digits.size() != kUuidDigits || !AllHex(digits)) {
      return Refusal{"uuid", "is not 32 hexadecimal digits (hyphens aside)"};
    }
    std::string numbers[2];
    const char* fields[2] = {"major", "minor"};
    const std::optional<std::string>* texts[2] = {&values.major, &values.minor};
    for (int i = 0; i < 2; ++i) {
      auto box = BoxText(fields[i], **texts[i]);
      if (auto* refusal = std::get_if<Refusal>(&box)) return *refusal;
      auto line = NumberLine(fields[i], std::get<std::string>(box), i == 0);
      if (auto* refusal = std::get_if<Refusal>(&line)) return *refusal;
      numbers[i] = std::get<std::string>(line);
    }
    lines.push_back({uuidLine, kAfterUuidPause});
    lines.push_back({numbers[0], kAfterMajorPause});
    lines.push_back({numbers[1], kAfterMinorPause});
    lines.push_back({std::string(kHostSettingLine), kAfterHostSettingPause});
    // An identity brings its own reset, so values.reset adds a line only when there is no
    // identity.
    lines.push_back({std::string(kResetLine), kFinalPause});
  } else if (values.reset) {
    lines.push_back({std::string(kResetLine), kFinalPause});
  }
  // No action follows the last line, so its pause becomes the final one. There is a last line,
  // because a unit with nothing to send was refused at the start.
  lines.back().windowPauseMs = kFinalPause;
  return lines;
}
