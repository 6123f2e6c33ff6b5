/*
 * Appends an entry to one timeline for each thing an action does, and answers its questions from
 * the public fields a test sets.
 */
#include "tests/commands/recording_host.h"

#include "platform/codepage.h"

std::string RecordingHost::BoxText(ActionBox box) {
  return boxes[box];
}

void RecordingHost::AddLog(const std::string& text) {
  timeline.push_back("log " + Cp936ToUtf8(text));
}

bool RecordingHost::Connected() {
  return connected;
}

bool RecordingHost::WriteCommData(const char* data, uint16_t count) {
  timeline.push_back("write " + std::string(data, count));
  // Recorded before it is refused, so tests can see which line failed.
  return connected && takes_lines;
}

void RecordingHost::Pause(int milliseconds) {
  timeline.push_back("pause " + std::to_string(milliseconds));
}

void RecordingHost::ProcessMessages() {
  timeline.push_back("process");
  if (on_process) on_process(++processed_);
}

void RecordingHost::ShowMessage(const std::string& text) {
  timeline.push_back("dialog " + Cp936ToUtf8(text));
}
