#pragma once

#include <QObject>

// Wakes the window thread when tasks are waiting. Its queued connection is made once on the
// window thread, so a worker that raises the signal hands over no data of its own: the tasks
// travel through the locked queue beside it.
class WindowThreadSignal : public QObject {
  Q_OBJECT

 signals:
  void TasksWaiting();
};
