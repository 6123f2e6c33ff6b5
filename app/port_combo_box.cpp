#include "app/port_combo_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);  // the form completes typed text, in list order
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (OnChoose) OnChoose(index);
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
    if (OnTextTyped) OnTextTyped(typed, erasing_);
  });
  lineEdit()->installEventFilter(this);
}

// Notes whether the key the text field is about to handle erases; the edit it makes is
// reported while the key is handled, and any edit made otherwise (a paste with the mouse, an
// input method) arrives with no key pending.
bool TPortComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      erasing_ = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    } else if (event->type() == QEvent::KeyRelease || event->type() == QEvent::InputMethod) {
      erasing_ = false;
    }
  }
  return QComboBox::eventFilter(watched, event);
}
