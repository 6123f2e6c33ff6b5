#pragma once

#include <QComboBox>
#include <functional>

#include "serial/port_discovery.h"

// cbb_COM: an editable drop-down list. Choosing an entry by mouse or keyboard raises
// OnSelect; typed text completes inline to the first entry, in list order, that begins with
// it (letters compared without case) and raises OnSelect when that changes the selection.
// Selecting from the program raises nothing.
class TPortComboBox : public QComboBox {
 public:
  explicit TPortComboBox(QWidget* parent);
  std::function<void()> OnSelect;

 private:
  void CompleteTypedText(const QString& typed);
};

// The port scan's view of cbb_COM.
class PortComboList : public PortListControl {
 public:
  explicit PortComboList(QComboBox& box) : box_(box) {}
  void Clear() override;
  void Add(const std::string& entry) override;
  int Count() override;
  void SetSelected(int index) override;

 private:
  QComboBox& box_;
};
