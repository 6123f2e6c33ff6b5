#pragma once

#include <QSize>
#include <QString>
#include <QTimer>
#include <vector>

// Records and dismisses every modal box the window opens while the catcher lives, so that a
// handler that shows the error box or the message dialog returns in a test.
struct CaughtDialog {
  QString objectName;
  QString title;
  QString text;
  QSize size;
  QSize screen;  // the available area of the dialog's screen
};

class ModalCatcher {
 public:
  ModalCatcher();
  std::vector<CaughtDialog> dialogs;

 private:
  QTimer timer_;
};
