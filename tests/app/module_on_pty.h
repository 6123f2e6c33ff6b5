#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The module behind a port in window tests: the master side of a pseudo terminal whose slave
// is linked into the window's device folder. A thread records every line that arrives, with
// the time it arrived, and may answer each line.
class ModuleOnPty {
 public:
  using Clock = std::chrono::steady_clock;
  struct Line {
    std::string bytes;  // with its CR LF
    Clock::time_point arrived;
  };

  // Links the slave as <deviceFolder>/<portName>.
  ModuleOnPty(const std::string& deviceFolder, const std::string& portName);
  ~ModuleOnPty();

  // Called on the recording thread for every line; what it returns is sent back.
  void AnswerWith(std::function<std::string(const std::string& line)> answer);
  void Send(const std::string& bytes);
  // Waits (processing window events) until `count` lines have arrived or 10 s pass.
  std::vector<Line> WaitForLines(size_t count);
  std::vector<Line> Lines();

 private:
  void Record();

  int master_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Line> lines_;
  std::string partial_;
  std::function<std::string(const std::string&)> answer_;
  std::thread recorder_;
};
