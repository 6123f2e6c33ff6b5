#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The edit boxes the configuration actions read.
enum class ActionBox { Name, Mac, Uuid, Major, Minor };

// What a configuration action needs from the window. The window implements it; tests record
// the timeline. Box texts are read at the moment the action needs them, because the
// operator may type while the iBeacon sequence processes messages.
class ActionHost {
 public:
  virtual ~ActionHost() = default;
  virtual std::string BoxText(ActionBox box) = 0;
  virtual void AddLog(const std::string& text) = 0;
  virtual bool Connected() = 0;
  virtual bool WriteCommData(const char* data, uint16_t count) = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual void ProcessMessages() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

// Pauses of the iBeacon sequence, in milliseconds: after the UUID, major, minor and host
// setting lines, and after the final reset.
inline constexpr int kAfterUuidPause = 1000;
inline constexpr int kAfterMajorPause = 500;
inline constexpr int kAfterMinorPause = 500;
inline constexpr int kAfterHostSettingPause = 1000;
inline constexpr int kFinalPause = 100;

// The lines the configuration actions send: five built from a box, two fixed.
enum class ActionLine { Name, Mac, Uuid, Major, Minor, HostSetting, Reset };

// The box a line is built from; none for a fixed line.
std::optional<ActionBox> BoxOf(ActionLine line);

// The line from its box's text (ignored for a fixed line), as command_lines.h builds it; no
// value when the text is refused. Throws EConvertError for a major or minor that is not a
// number.
std::optional<std::string> BuildActionLine(ActionLine line, std::string_view box);

// One step of a configuration action: the line, then the pause after it. For the window, also
// the log lines around it and whether pending messages are processed after the pause (texts
// in code page 936, empty for none).
struct ActionStep {
  ActionLine line;
  int pauseMs = 0;
  bool processAfter = false;
  std::string_view logBefore = {};  // before the line's box is read
  std::string_view logBuilt = {};   // once the box gave the line, before it is sent
  std::string_view logSent = {};    // once the port took the line
};

// Each action's steps in the order they run. bleconf-cli sends the same lines in the same
// order with the same pauses.
std::span<const ActionStep> SetNameSteps();
std::span<const ActionStep> SetMacSteps();
std::span<const ActionStep> RebootSteps();
std::span<const ActionStep> SetIbeaconSteps();

// The actions as the window runs them on its host. A step whose line is refused or not sent
// ends the action, except the reset: it is sent only while the port is open, and the pause
// after it follows whatever became of it.
void btnSetNameClick(ActionHost& host);
void btnSetMacClick(ActionHost& host);
void btnrebootClick(ActionHost& host);
void btnSetIbeaconClick(ActionHost& host);
