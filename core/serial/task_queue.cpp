/*
 * Keeps posted tasks in one deque under a mutex and runs them, oldest first, on the thread that
 * calls RunPending or RunUntil.
 */
#include "serial/task_queue.h"

#include <utility>

std::function<void(TaskQueue::Task)> TaskQueue::Poster() {
  return [this](Task task) { Post(std::move(task)); };
}

void TaskQueue::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Wakes all waiters, since RunUntil and WaitForPending share this condition but wait for
  // different things.
  posted_.notify_all();
}

std::size_t TaskQueue::Pending() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void TaskQueue::RunPending() {
  while (RunOne()) {
  }
}

bool TaskQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunPending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // Checking under the lock catches a task posted since RunPending returned; an early wake just
    // loops.
    if (tasks_.empty() && posted_.wait_until(lock, deadline) == std::cv_status::timeout &&
        tasks_.empty()) {
      lock.unlock();
      return done();
    }
  }
}

bool TaskQueue::WaitForPending(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return posted_.wait_for(lock, timeout, [&] { return tasks_.size() >= count; });
}

bool TaskQueue::RunOne() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Runs unlocked, so the task can itself call Post.
  task();
  return true;
}
