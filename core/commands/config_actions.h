#pragma once

#include <cstdint>
#include <string>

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

void btnSetNameClick(ActionHost& host);
void btnSetMacClick(ActionHost& host);
void btnrebootClick(ActionHost& host);
void btnSetIbeaconClick(ActionHost& host);
