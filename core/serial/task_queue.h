#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// A thread that runs the serial component's events, for a program or a test without a window:
// tasks posted from any thread wait here, in order, until the owning thread runs them.
class TaskQueue {
 public:
  using Task = std::function<void()>;

  // A poster for TCommPort; the queue must outlive every component that uses it.
  std::function<void(Task)> Poster();

  void Post(Task task);
  std::size_t Pending();

  // Runs every task posted so far, in order, and those they post in turn.
  void RunPending();

  // Runs tasks as they arrive until `done` holds or `timeout` passes; returns done().
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits, running nothing, until at least `count` tasks are queued.
  bool WaitForPending(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  bool RunOne();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};
