#include "station/plan/unit_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <utility>

#include "commands/action_texts.h"
#include "commands/command_lines.h"
#include "commands/config_actions.h"
#include "platform/codepage.h"
#include "station/identity/identity_key.h"
#include "text/text_to_int.h"
#include "text/trim.h"

namespace {

// Between two actions the window's operator clicks the next button; the module is given as
// long to answer as after the UUID line.
constexpr int kBetweenActionsMs = 1000;

constexpr std::size_t kUuidDigits = 32;
constexpr int32_t kLargestNumber = 0xFFFF;

bool AllHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The value as the window's box would hold it (code page 936), or the refusal.
std::variant<std::string, Refusal> BoxText(const char* field, const std::string& utf8) {
  if (utf8.find_first_of("\r\n") != std::string::npos) {
    return Refusal{field, "holds a line break"};
  }
  std::optional<std::string> cp936 = BoxTextOf(utf8);
  if (!cp936) {
    return Refusal{field, "holds characters that code page 936 cannot hold (or is not UTF-8)"};
  }
  return *cp936;
}

std::string Utf8(const std::string& cp936) {
  return Cp936ToUtf8(cp936);
}

// The unit's value for a box.
const std::optional<std::string>& ValueFor(const UnitValues& values, ActionBox box) {
  switch (box) {
    case ActionBox::Name:
      return values.name;
    case ActionBox::Mac:
      return values.mac;
    case ActionBox::Uuid:
      return values.uuid;
    case ActionBox::Major:
      return values.major;
    default:
      return values.minor;
  }
}

// The value's name, as a refusal gives it.
const char* FieldOf(ActionBox box) {
  switch (box) {
    case ActionBox::Name:
      return "name";
    case ActionBox::Mac:
      return "mac";
    case ActionBox::Uuid:
      return "uuid";
    case ActionBox::Major:
      return "major";
    default:
      return "minor";
  }
}

// Why the window gives no line for the box's text.
std::string WindowRefusal(ActionLine line) {
  switch (line) {
    case ActionLine::Name:
      return "is empty";
    case ActionLine::Mac:
      return Utf8(kBadMacText);
    case ActionLine::Major:
      return Utf8(kBadMajorText);
    case ActionLine::Minor:
      return Utf8(kBadMinorText);
    default:
      return "is refused";  // the window builds the other lines from any text
  }
}

// Beyond the window: whether the module can take the value the line carries.
std::optional<std::string> ModuleRefusal(ActionLine line, const std::string& box) {
  switch (line) {
    case ActionLine::Mac:
      if (!AllHex(NormaliseMac(box))) return "is not 12 hexadecimal digits";
      break;
    case ActionLine::Uuid: {
      const std::string digits = UuidDigits(box);
      if (digits.size() != kUuidDigits || !AllHex(digits)) {
        return "is not 32 hexadecimal digits (hyphens aside)";
      }
      break;
    }
    case ActionLine::Major:
    case ActionLine::Minor: {
      const int32_t value = TextToInt(TrimText(box));
      if (value < 0 || value > kLargestNumber) return "is not from 0 to 65535";
      break;
    }
    default:
      break;
  }
  return std::nullopt;
}

// A step's line from the unit's value for its box, checked as the window checks the box and
// then for what the module can take.
std::variant<std::string, Refusal> StepLine(ActionLine line, const UnitValues& values) {
  const std::optional<ActionBox> box = BoxOf(line);
  if (!box) return *BuildActionLine(line, {});
  const char* field = FieldOf(*box);
  auto text = BoxText(field, *ValueFor(values, *box));
  if (auto* refusal = std::get_if<Refusal>(&text)) return *refusal;
  const std::string& boxText = std::get<std::string>(text);
  std::optional<std::string> built;
  try {
    built = BuildActionLine(line, boxText);
  } catch (const EConvertError& error) {
    return Refusal{field, Utf8(error.Message())};
  }
  if (!built) return Refusal{field, WindowRefusal(line)};
  if (auto refusal = ModuleRefusal(line, boxText)) return Refusal{field, *refusal};
  return *built;
}

}  // namespace

std::variant<std::vector<UnitLine>, Refusal> LinesOfUnit(const UnitValues& values) {
  const bool beacon = values.uuid || values.major || values.minor;
  if (!values.name && !values.mac && !beacon && !values.reset) {
    return Refusal{"", "nothing to send: give a name, a MAC, an iBeacon identity or a reset"};
  }
  if (beacon && !(values.uuid && values.major && values.minor)) {
    return Refusal{values.uuid ? (values.major ? "minor" : "major") : "uuid",
                   "an iBeacon identity needs a UUID, a major and a minor"};
  }

  std::vector<std::span<const ActionStep>> actions;
  if (values.name) actions.push_back(SetNameSteps());
  if (values.mac) actions.push_back(SetMacSteps());
  if (beacon) {
    actions.push_back(SetIbeaconSteps());
  } else if (values.reset) {
    actions.push_back(RebootSteps());
  }

  std::vector<UnitLine> lines;
  for (const std::span<const ActionStep> steps : actions) {
    for (const ActionStep& step : steps) {
      auto line = StepLine(step.line, values);
      if (auto* refusal = std::get_if<Refusal>(&line)) return *refusal;
      lines.push_back({std::move(std::get<std::string>(line)), step.pauseMs});
    }
    if (lines.back().windowPauseMs == 0) lines.back().windowPauseMs = kBetweenActionsMs;
  }
  lines.back().windowPauseMs = kFinalPause;
  return lines;
}
