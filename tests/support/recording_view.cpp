/*
 * Stands in for the form's window and keeps two records: calls_, an ordered text trace of what was
 * asked of it, and fields holding the state a window would show. The methods that act on the
 * window write their trace entry first and then change the state. PostToWindow only queues its
 * task, which runs later from DispatchUntil or ProcessMessages. The wording of the entries
 * matters, because CallsFrom compares whole entries and CallsStartingWith their beginnings.
 */
#include "tests/support/recording_view.h"

#include <thread>

#include "form/form1_controls.h"

// The constructor also uses these names to look up the controls of the form, so they have to match
// the names there.
const char* ControlName(FormBox box) {
  switch (box) {
    case FormBox::edtname:
      return "edtname";
    case FormBox::edtmac:
      return "edtmac";
    case FormBox::edtuuid:
      return "edtuuid";
    case FormBox::edtMajor:
      return "edtMajor";
    case FormBox::edtminor:
      return "edtminor";
    case FormBox::edtsign:
      return "edtsign";
  }
  return "?";
}

const char* ControlName(FormButton button) {
  // Everything but btnSetName gives btnSetMac, so a further button would need its own case here.
  return button == FormButton::btnSetName ? "btnSetName" : "btnSetMac";
}

RecordingView::RecordingView() {
  for (FormBox box : {FormBox::edtname, FormBox::edtmac, FormBox::edtuuid, FormBox::edtMajor,
                      FormBox::edtminor, FormBox::edtsign}) {
    // Each box gets an entry here because BoxText reads with at, which throws for a missing key.
    boxes_[box] = Form1Control(ControlName(box)).text;
  }
  openCaption_ = Form1Control("btnOpen").text;
  enabled_[FormButton::btnSetName] = true;
  enabled_[FormButton::btnSetMac] = true;
}

// Starts at the first exact match and includes it: from "status a", "clear log", "log b", asking
// for "clear log" gives the last two. Without a match the result is empty.
std::vector<std::string> RecordingView::CallsFrom(std::string_view first) const {
  for (auto call = calls_.begin(); call != calls_.end(); ++call) {
    if (*call == first) return {call, calls_.end()};
  }
  return {};
}

std::vector<std::string> RecordingView::CallsStartingWith(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls_) {
    // Case counts: "read edtm" finds the reads of edtmac and edtminor but not of edtMajor.
    if (call.starts_with(prefix)) found.push_back(call);
  }
  return found;
}

std::vector<std::string> RecordingView::LogLines() const {
  std::vector<std::string> lines;
  for (const std::string& text : log_) {
    std::size_t start = 0;
    // One appended text may hold several lines: "a\nb" gives a and b, "a\n" gives a and an empty
    // line, and an empty text gives one empty line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
  }
  return lines;
}

bool RecordingView::DispatchUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout) {
  return queue_.RunUntil(done, timeout);
}

std::string RecordingView::BoxText(FormBox box) {
  calls_.push_back(std::string("read ") + ControlName(box));
  return boxes_.at(box);
}

void RecordingView::SetBoxText(FormBox box, const std::string& text) {
  calls_.push_back(std::string("set ") + ControlName(box) + "=" + text);
  boxes_[box] = text;
}

void RecordingView::AppendLogLine(const std::string& line) {
  calls_.push_back("log " + line);
  log_.push_back(line);
}

void RecordingView::ClearLog() {
  calls_.push_back("clear log");
  // The trace keeps its "log" entries, so lines cleared here can still be found through the calls.
  log_.clear();
}

void RecordingView::SetStatusText(const std::string& text) {
  calls_.push_back("status " + text);
  status_ = text;
}

void RecordingView::SetOpenCaption(const std::string& caption) {
  calls_.push_back("caption " + caption);
  openCaption_ = caption;
}

void RecordingView::EnableButton(FormButton button, bool enabled) {
  calls_.push_back(std::string(enabled ? "enable " : "disable ") + ControlName(button));
  enabled_[button] = enabled;
}

void RecordingView::PortListClear() {
  calls_.push_back("ports clear");
  portEntries_.clear();
  // The selection goes with the entries, as its index would otherwise point at one that is gone.
  portSelected_ = -1;
  portText_.clear();
  portTextSelected_.clear();
}

void RecordingView::PortListAdd(const std::string& entry) {
  calls_.push_back("ports add " + entry);
  portEntries_.push_back(entry);
}

void RecordingView::PortListSelect(int index) {
  calls_.push_back("ports select " + std::to_string(index));
  // The sign is tested before the cast, which would turn -1 into a huge number. With two entries,
  // index 2 is out of range, which leaves nothing selected and the text empty, while the trace
  // keeps the 2.
  const bool valid = index >= 0 && static_cast<std::size_t>(index) < portEntries_.size();
  portSelected_ = valid ? index : -1;
  portText_ = valid ? portEntries_[static_cast<std::size_t>(index)] : std::string();
  portTextSelected_.clear();
}

void RecordingView::PortListComplete(int index, const std::string& text, std::size_t typedLength) {
  calls_.push_back("ports complete " + std::to_string(index) + " " + text + " typed " +
                   std::to_string(typedLength));
  portSelected_ = index;
  portText_ = text;
  // The part after what was typed is the selected part: "COM3" with 2 typed characters selects
  // "M3". typedLength may equal the text's length, giving an empty selection, but substr throws
  // when it is greater.
  portTextSelected_ = text.substr(typedLength);
}

void RecordingView::ShowMessage(const std::string& title, const std::string& text) {
  calls_.push_back("message " + title + "|" + text);
  // The first field tells an error box (true) from a plain message; neither waits for an answer.
  dialogs_.push_back({false, title, text});
}

void RecordingView::ShowErrorBox(const std::string& title, const std::string& text) {
  calls_.push_back("error " + title + "|" + text);
  dialogs_.push_back({true, title, text});
}

void RecordingView::Pause(int milliseconds) {
  calls_.push_back("pause " + std::to_string(milliseconds));
  // The length is traced either way, so with realPauses off a test can check a pause without
  // waiting for it.
  if (realPauses) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RecordingView::ProcessMessages() {
  // Traced before the queue runs, so the entries made by the queued tasks follow this one.
  calls_.push_back("process messages");
  queue_.RunPending();
}

void RecordingView::PostToWindow(std::function<void()> task) {
  queue_.Post(std::move(task));
}
