#include "commands/config_actions.h"

#include <limits>
#include <optional>
#include <string_view>

#include "commands/action_texts.h"
#include "commands/command_lines.h"

namespace {

// Pauses of the iBeacon sequence, in milliseconds.
constexpr int kAfterUuidPause = 1000;
constexpr int kAfterMajorPause = 500;
constexpr int kAfterMinorPause = 500;
constexpr int kAfterHostSettingPause = 1000;
constexpr int kFinalPause = 100;

// Hands the line to the port in one call. The port's count is 16 bits, so a longer line is
// not sent at all (a cut line would reach the module as a different command).
bool SendLine(ActionHost& host, std::string_view line) {
  if (line.size() > std::numeric_limits<uint16_t>::max()) {
    host.AddLog(kTooLongText);
    return false;
  }
  host.WriteCommData(line.data(), static_cast<uint16_t>(line.size()));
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
  SendLine(host, kResetLine);
  host.AddLog(kRestartedText);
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
  SendLine(host, *major);
  host.Pause(kAfterMajorPause);

  const std::optional<std::string> minor = MinorLine(host.BoxText(ActionBox::Minor));
  if (!minor) {
    host.AddLog(kBadMinorText);
    return;
  }
  host.AddLog(kSettingMinorText);
  SendLine(host, *minor);
  host.Pause(kAfterMinorPause);
  host.ProcessMessages();

  SendLine(host, kHostSettingLine);
  host.Pause(kAfterHostSettingPause);
  host.ProcessMessages();

  host.AddLog(kIbeaconDoneText);
  btnrebootClick(host);
  host.Pause(kFinalPause);
}
