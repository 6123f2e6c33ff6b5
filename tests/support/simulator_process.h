#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// One bleconf-sim process, as the tool, bleconf-cli and the black-box runs meet it: started
// with `options`, ready once it has printed its slave device on the first line of its
// standard output (read here, waiting up to 5 s). Stopped with SIGTERM when the object goes.
class SimulatorProcess {
 public:
  static constexpr std::chrono::milliseconds kPatience{5000};

  // `program` is the path of bleconf-sim. Its standard input and error go where the caller
  // says (the test's own by default). Throws std::runtime_error when it cannot start.
  SimulatorProcess(const std::string& program, const std::vector<std::string>& options,
                   ChildStream in = ChildStream::Inherit(),
                   ChildStream err = ChildStream::Inherit());
  ~SimulatorProcess();

  // The slave device the simulator printed (/dev/pts/N); empty when it printed none within
  // 5 s or ended first.
  const std::string& SlavePath() const { return slavePath_; }
  pid_t Pid() const { return process_.Pid(); }

  // With --control among the options: writes "remove" or "seat" to the control FIFO, which
  // takes effect before any byte written to the port after it. False (with errno) when there
  // is no control FIFO or it cannot be written.
  bool Remove() { return Control("remove"); }
  bool Seat() { return Control("seat"); }
  // Writes one control line (without its line end) to the FIFO.
  bool Control(const std::string& line);

  // Sends SIGTERM and gives the exit status; -1 when a signal ended it or it does not end
  // within 5 s (then it is killed).
  int Stop();
  // The exit status once it ends on its own within 5 s; -1 otherwise (it is killed).
  int Wait();

 private:
  ChildProcess process_;
  std::string slavePath_;
  std::string controlPath_;  // the value of --control; empty: none
};
