#pragma once

#include <QComboBox>
#include <QString>
#include <functional>

// cbb_COM: an editable drop-down list with no insert policy. It reports the operator's
// choices and edits; the form decides what they do (completion included). Changing the
// selection from the program reports nothing.
class TPortComboBox : public QComboBox {
 public:
  explicit TPortComboBox(QWidget* parent);

  std::function<void(int index)> OnChoose;
  // The field's text after an edit, and whether the edit was an erase (Backspace, Delete).
  std::function<void(const QString& typed, bool removedText)> OnTextTyped;
};
