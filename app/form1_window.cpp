/*
 * Connects the Qt controls to a TForm1 and carries out what that form asks of its view. Events
 * travel inwards: a click, choice or edit calls a TForm1 method through form.Run. Results travel
 * outwards through the overridden view methods, which convert between std::string and QString and
 * change a control. The controls have to exist before the form is made, and the form before the
 * events are wired.
 */
#include "app/form1_window.h"

#include <QCloseEvent>
#include <QThread>

#include "platform/qt/dialogs.h"
#include "platform/qt/open_url.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_thread.h"

// The form gets this object as its view, so controls is built in the initializer list first.
// WireEvents comes last because its lambdas keep a reference to *form_.
TForm1Window::TForm1Window(FormSetup setup) : controls(*this) {
  form_ = std::make_unique<TForm1>(*this, std::move(setup));
  WireEvents();
}

// Clears the global just when it points to this window's form, so that
// TApplication::HandleException falls back to its own box instead of using a destroyed form.
TForm1Window::~TForm1Window() {
  if (Form1 == form_.get()) Form1 = nullptr;
}

void TForm1Window::WireEvents() {
  TForm1& form = *form_;
  // Turns a TForm1 method into a slot without arguments. The method pointer is captured by value,
  // as the parameter is gone by the time the slot is called.
  const auto handler = [&form](void (TForm1::*method)()) {
    return [&form, method] { form.Run([&form, method] { (form.*method)(); }); };
  };
  connect(controls.btnOpen, &QPushButton::clicked, this, handler(&TForm1::btnOpenClick));
  connect(controls.btnSetName, &QPushButton::clicked, this, handler(&TForm1::btnSetNameClick));
  connect(controls.btnSetMac, &QPushButton::clicked, this, handler(&TForm1::btnSetMacClick));
  connect(controls.btnreboot, &QPushButton::clicked, this, handler(&TForm1::btnrebootClick));
  connect(controls.btnSetIbeacon, &QPushButton::clicked, this,
          handler(&TForm1::btnSetIbeaconClick));
  connect(controls.CnAALinkLabel1, &QLabel::linkActivated, this,
          [](const QString& address) { OpenUrl(address.toStdString()); });
  controls.cbb_COM->OnChoose = [&form](int index) {
    form.Run([&form, index] { form.cbb_COMChoose(index); });
  };
  controls.cbb_COM->OnTextTyped = [&form](const QString& typed, bool removedText) {
    const std::string text = FromQString(typed);
    form.Run([&form, &text, removedText] { form.cbb_COMTextTyped(text, removedText); });
  };
  controls.Label3->OnDblClick = handler(&TForm1::Label3DblClick);
  controls.StatusBar1->OnDblClick = handler(&TForm1::StatusBar1DblClick);
  controls.Memo1->OnDblClick = handler(&TForm1::Memo1DblClick);
}

// A false answer from CloseQuery leaves the event ignored, and the window stays open.
void TForm1Window::closeEvent(QCloseEvent* event) {
  event->setAccepted(form_->CloseQuery());
}

// Callers use the result unchecked, so a new FormBox value needs a case here.
QLineEdit* TForm1Window::Box(FormBox box) const {
  switch (box) {
    case FormBox::edtname:
      return controls.edtname;
    case FormBox::edtmac:
      return controls.edtmac;
    case FormBox::edtuuid:
      return controls.edtuuid;
    case FormBox::edtMajor:
      return controls.edtMajor;
    case FormBox::edtminor:
      return controls.edtminor;
    case FormBox::edtsign:
      return controls.edtsign;
  }
  return nullptr;
}

std::string TForm1Window::BoxText(FormBox box) {
  return FromQString(Box(box)->text());
}

void TForm1Window::SetBoxText(FormBox box, const std::string& text) {
  Box(box)->setText(ToQString(text));
}

void TForm1Window::AppendLogLine(const std::string& line) {
  controls.Memo1->appendPlainText(ToQString(line));
}

void TForm1Window::ClearLog() {
  controls.Memo1->clear();
}

void TForm1Window::SetStatusText(const std::string& text) {
  controls.StatusBar1->SimpleText = ToQString(text);
}

void TForm1Window::SetOpenCaption(const std::string& caption) {
  controls.btnOpen->setText(ToQString(caption));
}

// Every value other than btnSetName selects btnSetMac, so a further FormButton would need its own
// branch.
void TForm1Window::EnableButton(FormButton button, bool enabled) {
  (button == FormButton::btnSetName ? controls.btnSetName : controls.btnSetMac)
      ->setEnabled(enabled);
}

void TForm1Window::PortListClear() {
  controls.cbb_COM->clear();
  controls.cbb_COM->clearEditText();
}

void TForm1Window::PortListAdd(const std::string& entry) {
  TPortComboBox& box = *controls.cbb_COM;
  // Read before addItem, which may itself change the current index.
  const bool noSelection = box.currentIndex() < 0;
  box.addItem(ToQString(entry));
  if (noSelection) {  // the box selects the first entry added to an empty list: undo that
    box.setCurrentIndex(-1);
    box.clearEditText();
  }
}

void TForm1Window::PortListSelect(int index) {
  controls.cbb_COM->setCurrentIndex(index);
}

// Shows the full entry with the untyped tail selected, so the next key replaces that tail. With
// text "COM12" and typedLength 3, the selection starts at 5 with length -2: "12" is marked and the
// cursor stands at 3. If everything was typed, the length is 0 and nothing is marked.
void TForm1Window::PortListComplete(int index, const std::string& text, std::size_t typedLength) {
  TPortComboBox& box = *controls.cbb_COM;
  box.setCurrentIndex(index);
  const QString shown = ToQString(text);
  // typedLength counts bytes of text, whereas the selection counts QString units, so the typed
  // part is converted and measured again.
  const auto typed = ToQString(std::string_view(text).substr(0, typedLength)).size();
  // setText emits no textEdited, so completing does not trigger OnTextTyped again. It follows
  // setCurrentIndex, which writes the field as well.
  box.lineEdit()->setText(shown);
  box.lineEdit()->setSelection(static_cast<int>(shown.size()),
                               -static_cast<int>(shown.size() - typed));
}

void TForm1Window::ShowMessage(const std::string& title, const std::string& text) {
  ShowMessageDialog(this, ToQString(title), text);
}

void TForm1Window::ShowErrorBox(const std::string& title, const std::string& text) {
  ::ShowErrorBox(this, ToQString(title), text);
}

// Blocks the calling thread. The value must not be negative, as the cast would make it a huge
// wait.
void TForm1Window::Pause(int milliseconds) {
  QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TForm1Window::ProcessMessages() {
  ProcessPendingMessages();
}

void TForm1Window::PostToWindow(std::function<void()> task) {
  PostToWindowThread(std::move(task));
}
