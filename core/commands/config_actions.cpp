#include "commands/config_actions.h"

#include <array>
#include <limits>

#include "commands/action_texts.h"
#include "commands/command_lines.h"

namespace {

constexpr std::array kSetNameSteps = {
    ActionStep{.line = ActionLine::Name, .logSent = kSetDoneText},
};
constexpr std::array kSetMacSteps = {
    ActionStep{.line = ActionLine::Mac, .logSent = kSetDoneText},
};
constexpr std::array kRebootSteps = {
    ActionStep{.line = ActionLine::Reset, .logSent = kRestartedText},
};
// The major is announced before its box is read, the minor only once its box gave a line.
constexpr std::array kSetIbeaconSteps = {
    ActionStep{.line = ActionLine::Uuid,
               .pauseMs = kAfterUuidPause,
               .processAfter = true,
               .logBefore = kSettingUuidText},
    ActionStep{
        .line = ActionLine::Major, .pauseMs = kAfterMajorPause, .logBefore = kSettingMajorText},
    ActionStep{.line = ActionLine::Minor,
               .pauseMs = kAfterMinorPause,
               .processAfter = true,
               .logBuilt = kSettingMinorText},
    ActionStep{
        .line = ActionLine::HostSetting, .pauseMs = kAfterHostSettingPause, .processAfter = true},
    ActionStep{.line = ActionLine::Reset,
               .pauseMs = kFinalPause,
               .logBefore = kIbeaconDoneText,
               .logSent = kRestartedText},
};

void AddLog(ActionHost& host, std::string_view text) {
  if (!text.empty()) host.AddLog(std::string(text));
}

// Hands the line to the port in one call; true when the port took it. A line that would not
// reach the module as the one command it is, is not sent at all: one longer than the port's
// 16-bit count (a cut line would be a different command), or one with a line break inside
// (it would be two). A refusal, the port's included, is logged, so no done line follows it.
bool SendLine(ActionHost& host, std::string_view line) {
  if (line.size() > std::numeric_limits<uint16_t>::max()) {
    host.AddLog(kTooLongText);
    return false;
  }
  if (CarriesLineBreak(line)) {
    host.AddLog(kLineBreakText);
    return false;
  }
  if (!host.WriteCommData(line.data(), static_cast<uint16_t>(line.size()))) {
    host.AddLog(kSendFailedText);
    return false;
  }
  return true;
}

// How the window tells the operator that a box's text gave no line: an empty name says
// nothing, a MAC gets a message box, a major or minor a log line.
void ShowRefusal(ActionHost& host, ActionLine line) {
  if (line == ActionLine::Mac) host.ShowMessage(kBadMacText);
  if (line == ActionLine::Major) host.AddLog(kBadMajorText);
  if (line == ActionLine::Minor) host.AddLog(kBadMinorText);
}

// Builds the step's line from its box and sends it; true when the port took it. The MAC box
// is read only with the port open; a name is refused for a closed port once it is built.
bool SendStepLine(ActionHost& host, const ActionStep& step) {
  if (step.line == ActionLine::Mac && !host.Connected()) {
    host.AddLog(kPortNotOpenText);
    return false;
  }
  const std::optional<ActionBox> box = BoxOf(step.line);
  const std::optional<std::string> line =
      BuildActionLine(step.line, box ? host.BoxText(*box) : std::string());
  if (!line) {
    ShowRefusal(host, step.line);
    return false;
  }
  if (step.line == ActionLine::Name && !host.Connected()) {
    host.AddLog(kPortNotOpenText);
    return false;
  }
  AddLog(host, step.logBuilt);
  if (!SendLine(host, *line)) return false;
  AddLog(host, step.logSent);
  return true;
}

void RunSteps(ActionHost& host, std::span<const ActionStep> steps) {
  for (const ActionStep& step : steps) {
    AddLog(host, step.logBefore);
    if (step.line == ActionLine::Reset) {
      // The restart is tried only on an open port, and nothing after it depends on it.
      if (host.Connected()) SendStepLine(host, step);
    } else if (!SendStepLine(host, step)) {
      return;
    }
    if (step.pauseMs > 0) host.Pause(step.pauseMs);
    if (step.processAfter) host.ProcessMessages();
  }
}

}  // namespace

std::optional<ActionBox> BoxOf(ActionLine line) {
  switch (line) {
    case ActionLine::Name:
      return ActionBox::Name;
    case ActionLine::Mac:
      return ActionBox::Mac;
    case ActionLine::Uuid:
      return ActionBox::Uuid;
    case ActionLine::Major:
      return ActionBox::Major;
    case ActionLine::Minor:
      return ActionBox::Minor;
    case ActionLine::HostSetting:
    case ActionLine::Reset:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> BuildActionLine(ActionLine line, std::string_view box) {
  switch (line) {
    case ActionLine::Name:
      return NameLine(box);
    case ActionLine::Mac:
      return MacLine(box);
    case ActionLine::Uuid:
      return UuidLine(box);
    case ActionLine::Major:
      return MajorLine(box);
    case ActionLine::Minor:
      return MinorLine(box);
    case ActionLine::HostSetting:
      return std::string(kHostSettingLine);
    case ActionLine::Reset:
      return std::string(kResetLine);
  }
  return std::nullopt;
}

std::span<const ActionStep> SetNameSteps() {
  return kSetNameSteps;
}

std::span<const ActionStep> SetMacSteps() {
  return kSetMacSteps;
}

std::span<const ActionStep> RebootSteps() {
  return kRebootSteps;
}

std::span<const ActionStep> SetIbeaconSteps() {
  return kSetIbeaconSteps;
}

void btnSetNameClick(ActionHost& host) {
  RunSteps(host, SetNameSteps());
}

void btnSetMacClick(ActionHost& host) {
  RunSteps(host, SetMacSteps());
}

void btnrebootClick(ActionHost& host) {
  RunSteps(host, RebootSteps());
}

void btnSetIbeaconClick(ActionHost& host) {
  if (!host.Connected()) return;
  RunSteps(host, SetIbeaconSteps());
}
