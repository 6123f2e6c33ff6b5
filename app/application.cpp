#include "app/application.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "form/application_rules.h"
#include "form/unit1.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_thread.h"
#include "text/tool_error.h"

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
    : QApplication(argc, argv), title_(ToQString(ApplicationTitle())) {
  setApplicationName(title_);
  setWindowIcon(ApplicationIcon());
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
  const auto* toolError = dynamic_cast<const ToolError*>(&failure);
  ShowErrorBox(activeWindow(), title_,
               ErrorBoxText(toolError ? toolError->Message() : failure.what()));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& failure) {
    HandleException(failure);
    return false;
  }
}
