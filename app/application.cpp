#include "app/application.h"

#include <QFileInfo>
#include <QIcon>
#include <QWidget>

#include "platform/file_system.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/window_thread.h"
#include "text/tool_error.h"

QString ApplicationTitleFor(const QString& executableFileName) {
  QString title = executableFileName.section('.', 0, 0);
  if (title.size() > 1) title = title.left(1) + title.mid(1).toLower();
  return title;
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      title_(ApplicationTitleFor(QFileInfo(QString::fromStdString(ExecutablePath())).fileName())) {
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
  const auto* toolError = dynamic_cast<const ToolError*>(&failure);
  ShowErrorBox(activeWindow(), title_, toolError ? toolError->Message() : failure.what());
}

void TApplication::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    HandleException(failure);
  }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& failure) {
    HandleException(failure);
    return false;
  }
}
