#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Where one standard stream of a child program goes.
struct ChildStream {
  enum class Kind { kInherit, kNull, kFile, kPipe };

  // The test's own stream.
  static ChildStream Inherit() { return {Kind::kInherit, {}}; }
  // /dev/null.
  static ChildStream Null() { return {Kind::kNull, {}}; }
  // A file: standard input reads it; standard output and error create or truncate it (0600).
  static ChildStream File(std::string path) { return {Kind::kFile, std::move(path)}; }
  // A pipe whose other end the caller holds (ChildProcess::Input and Output).
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }

  Kind kind = Kind::kInherit;
  std::string path;
};

// How a child program ended.
struct ChildExit {
  int code = -1;   // its exit status; -1 when a signal ended it
  int signal = 0;  // the signal that ended it; 0 when it exited
  rusage usage{};  // what it used; usage.ru_maxrss is its peak resident set size in KiB
};

// A program started by a test or a benchmark with posix_spawn. Each standard stream goes where
// the caller says; every descriptor the harness opens is close-on-exec, so a child inherits
// only its three streams (and what the caller left open without close-on-exec on purpose).
// The object owns the process: one still running when it goes is killed and reaped.
class ChildProcess {
 public:
  struct Streams {
    ChildStream in;
    ChildStream out;
    ChildStream err;
  };

  // Starts the program at the path arguments[0] (not looked up in PATH) with `arguments` and
  // the caller's environment. Throws std::runtime_error with the cause when it cannot start.
  explicit ChildProcess(std::vector<std::string> arguments, Streams streams = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Whether it has not been reaped yet.
  bool Running() const { return !exit_.has_value(); }

  // The caller's end of a pipe to the child's standard input; -1 without one.
  int Input() const { return input_; }
  void CloseInput();
  // The caller's end of a pipe from the child's standard output; -1 without one.
  int Output() const { return output_; }
  // The next line on the output pipe, without its line feed; nullopt when the output ends or
  // no byte comes within `patience` before the line is whole.
  std::optional<std::string> ReadLine(std::chrono::milliseconds patience);

  // Sends `signal` while it runs; nothing once it has been reaped.
  void Signal(int signal);
  // Waits until it ends.
  ChildExit Wait();
  // Waits at most `limit`; nullopt when it still runs then.
  std::optional<ChildExit> WaitFor(std::chrono::milliseconds limit);
  // Sends SIGKILL and waits until it ends.
  ChildExit Kill();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::optional<ChildExit> exit_;
};
