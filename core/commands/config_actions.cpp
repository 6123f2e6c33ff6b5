#include "commands/config_actions.h"

#include <limits>
#include <optional>
#include <string_view>

#include "commands/action_texts.h"
#include "commands/command_lines.h"

namespace {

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

}  // namespace

void btnSetNameClick(ActionHost& host) {
  const std::optional<std::string> line = NameLine(host.BoxText(ActionBox::Name));
  if (!line) return;
  if (!host.Connected()) {
    host.AddLog(kPortNotOpenText);
    return;
  }
  if (SendLine(host, *line)) host.AddLog(kSetDoneText);
}

void btnSetMacClick(ActionHost& host) {
  if (!host.Connected()) {
    host.AddLog(kPortNotOpenText);
    return;
  }
  const std::optional<std::string> line = MacLine(host.BoxText(ActionBox::Mac));
  if (!line) {
    host.ShowMessage(kBadMacText);
    return;
  }
  if (SendLine(host, *line)) host.AddLog(kSetDoneText);
}

void btnrebootClick(ActionHost& host) {
  if (!host.Connected()) return;
  if (SendLine(host, kResetLine)) host.AddLog(kRestartedText);
}

void btnSetIbeaconClick(ActionHost& host) {
  if (!host.Connected()) return;

  host.AddLog(kSettingUuidText);
  if (!SendLine(host, UuidLine(host.BoxText(ActionBox::Uuid)))) return;
  host.Pause(kAfterUuidPause);
  host.ProcessMessages();

  host.AddLog(kSettingMajorText);
  const std::optional<std::string> major = MajorLine(host.BoxText(ActionBox::Major));
  if (!major) {
    host.AddLog(kBadMajorText);
    return;
  }
  if (!SendLine(host, *major)) return;
  host.Pause(kAfterMajorPause);

  const std::optional<std::string> minor = MinorLine(host.BoxText(ActionBox::Minor));
  if (!minor) {
    host.AddLog(kBadMinorText);
    return;
  }
  host.AddLog(kSettingMinorText);
  if (!SendLine(host, *minor)) return;
  host.Pause(kAfterMinorPause);
  host.ProcessMessages();

  if (!SendLine(host, kHostSettingLine)) return;
  host.Pause(kAfterHostSettingPause);
  host.ProcessMessages();

  host.AddLog(kIbeaconDoneText);
  btnrebootClick(host);
  host.Pause(kFinalPause);
}
