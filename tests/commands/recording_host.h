#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/config_actions.h"

// A window and port that record what an action does, in order, one readable entry each:
// "log <text>", "dialog <text>" (texts shown in UTF-8), "write <bytes as handed over>",
// "pause <ms>", "process".
class RecordingHost : public ActionHost {
 public:
  std::map<ActionBox, std::string> boxes;  // code page 936
  bool connected = true;
  // False: the port refuses lines although it is open (its link was lost a moment ago).
  bool takes_lines = true;
  // Runs inside each ProcessMessages with its number (1 for the first): what the operator
  // or the port does while the action lets messages through.
  std::function<void(int)> on_process;
  std::vector<std::string> timeline;

  std::string BoxText(ActionBox box) override;
  void AddLog(const std::string& text) override;
  bool Connected() override;
  bool WriteCommData(const char* data, uint16_t count) override;
  void Pause(int milliseconds) override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;

 private:
  int processed_ = 0;
};
