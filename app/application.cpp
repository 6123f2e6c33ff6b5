#include "app/application.h"

#include <QFileInfo>
#include <QWidget>

#include "platform/file_system.h"
#include "platform/qt/dialogs.h"
#include "platform/tool_error.h"

QString ApplicationTitleFor(const QString& executableFileName) {
  QString title = executableFileName.section('.', 0, 0);
  if (title.size() > 1) title = title.left(1) + title.mid(1).toLower();
  return title;
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      title_(ApplicationTitleFor(QFileInfo(QString::fromStdString(ExecutablePath())).fileName())) {
  setApplicationName(title_);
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
