#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "form/form_view.h"
#include "serial/task_queue.h"

// A front end that shows nothing and records every call the form makes of its view, in one
// timeline, while keeping what a window would show: the box texts (the control table's
// presets at first), the log, the status text, the open button's caption, the enabled
// buttons, the port list, and the dialogs. Tasks posted to the window's thread wait in a
// queue until the form processes its messages or the test dispatches them.
//
// The timeline holds one text per call (texts as the form gave them, code page 936):
//   "read edtname"               BoxText           "set edtMajor=10001"     SetBoxText
//   "log TEXT"                   AppendLogLine     "clear log"              ClearLog
//   "status TEXT"                SetStatusText     "caption TEXT"           SetOpenCaption
//   "enable btnSetName"          EnableButton      "disable btnSetMac"
//   "ports clear"                PortListClear     "ports add TEXT"         PortListAdd
//   "ports select 2"             PortListSelect    "ports complete 1 TEXT typed 1"
//   "message TITLE|TEXT"         ShowMessage       "error TITLE|TEXT"       ShowErrorBox
//   "pause 1000"                 Pause             "process messages"       ProcessMessages
class RecordingView : public TFormView {
 public:
  struct Dialog {
    bool error;  // the error box; otherwise the message dialog
    std::string title;
    std::string text;
  };

  RecordingView();

  // The timeline, and the part of it from the first call equal to `first` (empty when none).
  const std::vector<std::string>& Calls() const { return calls_; }
  std::vector<std::string> CallsFrom(std::string_view first) const;
  // The calls that begin with `prefix` ("log ", "ports "), in order.
  std::vector<std::string> CallsStartingWith(std::string_view prefix) const;
  void ClearCalls() { calls_.clear(); }

  // What the window shows. Box texts set here are what the form reads; setting them is not
  // recorded.
  const std::string& Box(FormBox box) const { return boxes_.at(box); }
  void SetBox(FormBox box, const std::string& text) { boxes_[box] = text; }
  // The log's lines: every appended text, split at its line feeds.
  std::vector<std::string> LogLines() const;
  const std::string& StatusText() const { return status_; }
  const std::string& OpenCaption() const { return openCaption_; }
  bool Enabled(FormButton button) const { return enabled_.at(button); }
  const std::vector<std::string>& PortEntries() const { return portEntries_; }
  int PortSelected() const { return portSelected_; }
  // The port list's text field, and the part of it shown selected (a completion).
  const std::string& PortText() const { return portText_; }
  const std::string& PortTextSelected() const { return portTextSelected_; }
  const std::vector<Dialog>& Dialogs() const { return dialogs_; }

  // Pause really blocks for its time when set (tests of pacing on the wire); otherwise it
  // returns at once.
  bool realPauses = false;

  // Runs posted tasks, as the window's event loop would, until `done` holds or `timeout`
  // passes; returns done(). Not recorded.
  bool DispatchUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  TaskQueue& Queue() { return queue_; }

  // The view.
  std::string BoxText(FormBox box) override;
  void SetBoxText(FormBox box, const std::string& text) override;
  void AppendLogLine(const std::string& line) override;
  void ClearLog() override;
  void SetStatusText(const std::string& text) override;
  void SetOpenCaption(const std::string& caption) override;
  void EnableButton(FormButton button, bool enabled) override;
  void PortListClear() override;
  void PortListAdd(const std::string& entry) override;
  void PortListSelect(int index) override;
  void PortListComplete(int index, const std::string& text, std::size_t typedLength) override;
  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowErrorBox(const std::string& title, const std::string& text) override;
  void Pause(int milliseconds) override;
  void ProcessMessages() override;
  void PostToWindow(std::function<void()> task) override;

 private:
  std::vector<std::string> calls_;
  std::map<FormBox, std::string> boxes_;
  std::vector<std::string> log_;
  std::string status_;
  std::string openCaption_;
  std::map<FormButton, bool> enabled_;
  std::vector<std::string> portEntries_;
  int portSelected_ = -1;
  std::string portText_;
  std::string portTextSelected_;
  std::vector<Dialog> dialogs_;
  TaskQueue queue_;
};

// The control table's name of a box or a button ("edtname", "btnSetMac").
const char* ControlName(FormBox box);
const char* ControlName(FormButton button);
