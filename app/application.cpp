#include "app/application.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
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

namespace {

// The application icon: one 32 x 32 image, 32 bits per pixel.
QIcon ApplicationIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1e, 0x6f, 0xd9));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  painter.setPen(QPen(Qt::white, 2.5));
  painter.drawPolyline(QPolygonF({{9, 10}, {22, 21}, {16, 26}, {16, 6}, {22, 11}, {9, 22}}));
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      title_(ApplicationTitleFor(QFileInfo(QString::fromStdString(ExecutablePath())).fileName())) {
  setApplicationName(title_);
  setWindowIcon(ApplicationIcon());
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
