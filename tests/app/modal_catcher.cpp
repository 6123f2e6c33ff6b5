/*
 * Looks every 10 ms for an active modal dialog, records its name, title, text and sizes, then
 * accepts it. The timer fires inside the dialog's own event loop, which is how a blocked handler
 * gets to return to the test.
 */
#include "tests/app/modal_catcher.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>

ModalCatcher::ModalCatcher() {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    CaughtDialog caught{dialog->objectName(),
                        dialog->windowTitle(),
                        {},
                        dialog->size(),
                        dialog->screen()->availableGeometry().size()};
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) caught.text = box->text();
    if (auto* view = dialog->findChild<QPlainTextEdit*>("MessageText")) {
      caught.text = view->toPlainText();
    }
    dialogs.push_back(caught);
    dialog->accept();
  });
  timer_.start();
}
