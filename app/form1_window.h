#pragma once

#include <QWidget>
#include <memory>

#include "app/form1_widgets.h"
#include "form/form_view.h"
#include "form/unit1.h"

// The Qt window of the form: the controls of the control table, their events handed to the
// form's handlers, and the view the form draws on. Nothing is decided here.
class TForm1Window : public QWidget, public TFormView {
 public:
  explicit TForm1Window(FormSetup setup = {});
  ~TForm1Window() override;

  TForm1& Form() { return *form_; }

  Form1Widgets controls;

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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void WireEvents();
  QLineEdit* Box(FormBox box) const;

  std::unique_ptr<TForm1> form_;
};
