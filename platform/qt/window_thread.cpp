#include "platform/qt/window_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

void PostToWindowThread(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void ProcessPendingMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
