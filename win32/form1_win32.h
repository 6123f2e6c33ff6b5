#pragma once

#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "form/form1_controls.h"
#include "form/form_view.h"
#include "form/unit1.h"

// The native Win32 window of the form: the frame and the controls of the control table, their
// events handed to the form's handlers, and the view the form draws on. Nothing is decided
// here. Texts are ANSI, which is code page 936 where the tool runs.
class TForm1Win32 : public TFormView {
 public:
  explicit TForm1Win32(HINSTANCE instance);
  ~TForm1Win32() override;
  TForm1Win32(const TForm1Win32&) = delete;
  TForm1Win32& operator=(const TForm1Win32&) = delete;

  // Builds the form on this window: Comm1 and the first port scan.
  void CreateForm();
  TForm1& Form() { return *form_; }
  HWND Handle() const { return frame_; }
  void Show();
  // Runs the message loop until the window is closed; the loop's exit code.
  int Run();
  // The control of the table's row of that name; throws std::out_of_range for another name.
  HWND Control(std::string_view name) const;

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
  static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
  LRESULT HandleFrame(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  HWND CreateControl(std::size_t row);
  void AddHint(HWND control, const char* hint);
  void OnCommand(int id, int code);
  void RunTasks();
  // Every queued message, dispatched as the message loop would (Tab moves the focus).
  bool DispatchOne(MSG& message);
  HWND Box(FormBox box) const;

  HINSTANCE instance_;
  HWND frame_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  HFONT linkFont_ = nullptr;
  std::array<HWND, std::tuple_size_v<decltype(kForm1Controls)>> controls_{};
  bool focusSet_ = false;
  bool erasing_ = false;  // the last key in cbb_COM's text field removed text

  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;

  std::unique_ptr<TForm1> form_;
};
