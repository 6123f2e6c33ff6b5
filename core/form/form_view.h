#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The edit boxes of the window.
enum class FormBox { edtname, edtmac, edtuuid, edtMajor, edtminor, edtsign };

// The buttons whose enabled state the form sets.
enum class FormButton { btnSetName, btnSetMac };

// What the form needs of its window: every front end (the Qt window, the Win32 window, a test's
// recording) implements it, and decides nothing itself. Texts are code page 936.
class TFormView {
 public:
  virtual ~TFormView() = default;

  virtual std::string BoxText(FormBox box) = 0;
  virtual void SetBoxText(FormBox box, const std::string& text) = 0;

  // Memo1: one more line at the end (a text holding LF becomes several lines); emptied.
  virtual void AppendLogLine(const std::string& line) = 0;
  virtual void ClearLog() = 0;
  // StatusBar1's simple-mode text.
  virtual void SetStatusText(const std::string& text) = 0;

  virtual void SetOpenCaption(const std::string& caption) = 0;
  virtual void EnableButton(FormButton button, bool enabled) = 0;

  // cbb_COM. Removes every entry and empties the text field.
  virtual void PortListClear() = 0;
  // Appends an entry; the selection and the text field stay as they are.
  virtual void PortListAdd(const std::string& entry) = 0;
  // Selects the entry at `index` (-1: none) and shows it in the text field.
  virtual void PortListSelect(int index) = 0;
  // Selects the entry at `index` and shows `text`, whose part after the first `typedLength`
  // bytes is the completion the operator has not typed.
  virtual void PortListComplete(int index, const std::string& text, std::size_t typedLength) = 0;

  // The message dialog and the standard error box, both modal; their texts break lines at LF.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  virtual void ShowErrorBox(const std::string& title, const std::string& text) = 0;

  // Blocks the window's thread.
  virtual void Pause(int milliseconds) = 0;
  // Dispatches every queued window event until none is left.
  virtual void ProcessMessages() = 0;
  // Runs a task on the window's thread the next time it dispatches its events, after every
  // task posted before it. May be called from any thread.
  virtual void PostToWindow(std::function<void()> task) = 0;
};
