#pragma once

#include <QComboBox>
#include <QString>
#include <functional>

// cbb_COM: an editable drop-down list with no insert policy. It reports the operator's
// choices and typing; the form decides what they do (completion included). Changing the
// selection from the program reports nothing.
class TPortComboBox : public QComboBox {
 public:
  explicit TPortComboBox(QWidget* parent);

  std::function<void(int index)> OnChoose;
  std::function<void(const QString& typed)> OnTextTyped;
};
