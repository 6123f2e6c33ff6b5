#include "app/port_combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>

namespace {

// The text field of cbb_COM, which knows whether the key it is handling erases. Every key
// reaches its keyPressEvent: one sent to the field itself, and one typed into the focused box,
// which QComboBox::keyPressEvent hands on through the field's event() (so no event filter on
// the field ever sees it). The edit a key makes is reported while the key is handled; any edit
// made otherwise (a paste with the mouse, an input method's commit) is no erase.
class PortTextField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

  bool Erasing() const { return erasing_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QScopedValueRollback noted(
        erasing_, event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete);
    QLineEdit::keyPressEvent(event);
  }

 private:
  bool erasing_ = false;
};

}  // namespace

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);  // also sets up the drop-down list for editing, which setLineEdit leaves out
  auto* field = new PortTextField(this);
  setLineEdit(field);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);  // the form completes typed text, in list order
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (OnChoose) OnChoose(index);
  });
  connect(field, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
    if (OnTextTyped) OnTextTyped(typed, field->Erasing());
  });
}
