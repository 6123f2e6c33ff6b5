#include "app/application.h"

#include <QIcon>
#include <QWidget>

#include "form/application_rules.h"
#include "form/unit1.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_thread.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(ToQString(ApplicationTitle())) {
  setApplicationName(title_);
  // The 32 x 32 rendering of the picture the installed icons are made from.
  setWindowIcon(QIcon(QStringLiteral(":/bleconf.png")));
  // Lets a Wayland desktop match the window to its menu entry and icon.
  setDesktopFileName(QStringLiteral(BLECONF_APP_ID));
  StartWindowThreadQueue();
}

TApplication* Application() {
  return static_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::HandleException(const std::exception& failure) {
  if (Form1) {
    Form1->ShowError(failure);
    return;
  }
  ShowErrorBox(activeWindow(), title_, ErrorBoxText(failure));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& failure) {
    HandleException(failure);
    return false;
  }
}
