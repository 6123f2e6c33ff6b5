#include "app/port_combo_box.h"

#include <QLineEdit>

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);  // the form completes typed text, in list order
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (OnChoose) OnChoose(index);
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
    if (OnTextTyped) OnTextTyped(typed);
  });
}
