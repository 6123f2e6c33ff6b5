#include "app/port_combo_box.h"

#include <QLineEdit>

#include "platform/qt/qt_text.h"

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);  // completion below follows the list order, as the operator expects
  connect(this, &QComboBox::activated, this, [this] {
    if (OnSelect) OnSelect();
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, &TPortComboBox::CompleteTypedText);
}

void TPortComboBox::CompleteTypedText(const QString& typed) {
  if (typed.isEmpty()) return;
  int match = -1;
  for (int i = 0; i < count() && match < 0; ++i) {
    if (itemText(i).startsWith(typed, Qt::CaseInsensitive)) match = i;
  }
  if (match < 0) return;
  const bool changed = match != currentIndex();
  setCurrentIndex(match);
  const QString entry = itemText(match);
  lineEdit()->setText(typed + entry.mid(typed.size()));
  lineEdit()->setSelection(static_cast<int>(entry.size()),
                           -static_cast<int>(entry.size() - typed.size()));
  if (changed && OnSelect) OnSelect();
}

void PortComboList::Clear() {
  box_.clear();
  box_.clearEditText();
}

void PortComboList::Add(const std::string& entry) {
  const bool noSelection = box_.currentIndex() < 0;
  box_.addItem(ToQString(entry));
  if (noSelection) {  // adding to an empty list must not select the new entry
    box_.setCurrentIndex(-1);
    box_.clearEditText();
  }
}

int PortComboList::Count() {
  return box_.count();
}

void PortComboList::SetSelected(int index) {
  box_.setCurrentIndex(index);
}
