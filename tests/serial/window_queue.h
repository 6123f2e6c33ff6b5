#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// The window's thread as a test sees it: tasks posted from any thread wait here, in order,
// until the test thread runs them.
class WindowQueue {
 public:
  using Task = std::function<void()>;

  // A poster for TCommPort; the queue must outlive every component that uses it.
  std::function<void(Task)> Poster() {
    return [this](Task task) { Post(std::move(task)); };
  }

  void Post(Task task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  std::size_t Pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  // Runs every task posted so far, in order, and those they post in turn.
  void RunPending() {
    while (RunOne()) {
    }
  }

  // Runs tasks as they arrive until `done` holds or `timeout` passes; returns done().
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      RunPending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (tasks_.empty() && posted_.wait_until(lock, deadline) == std::cv_status::timeout &&
          tasks_.empty()) {
        lock.unlock();
        return done();
      }
    }
  }

  // Waits, running nothing, until at least `count` tasks are queued.
  bool WaitForPending(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, timeout, [&] { return tasks_.size() >= count; });
  }

 private:
  bool RunOne() {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};
