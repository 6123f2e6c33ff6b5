#include "platform/qt/window_thread.h"

#include <QCoreApplication>
#include <deque>
#include <mutex>

#include "platform/qt/window_thread_signal.h"

namespace {

// Tasks wait here, in the order posted, until the window thread runs them. Each task is
// handed over under this lock, so its captured data is never touched by two threads at once.
std::mutex queueLock;
std::deque<std::function<void()>> queuedTasks;
WindowThreadSignal* wakeUp = nullptr;

void RunQueuedTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queueLock);
      if (queuedTasks.empty()) return;
      task = std::move(queuedTasks.front());
      queuedTasks.pop_front();
    }
    task();
  }
}

}  // namespace

void StartWindowThreadQueue() {
  if (wakeUp) return;
  wakeUp = new WindowThreadSignal;
  wakeUp->setParent(QCoreApplication::instance());
  QObject::connect(wakeUp, &WindowThreadSignal::TasksWaiting, QCoreApplication::instance(),
                   &RunQueuedTasks, Qt::QueuedConnection);
}

void PostToWindowThread(std::function<void()> task) {
  {
    std::lock_guard lock(queueLock);
    queuedTasks.push_back(std::move(task));
  }
  emit wakeUp->TasksWaiting();
}

void ProcessPendingMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
