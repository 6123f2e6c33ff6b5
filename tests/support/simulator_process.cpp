/*
 * Runs the simulator as a child process, takes its first output line as the slave device, and
 * steers it through a control FIFO and signals. The constructor settles both paths. Each control
 * line opens the FIFO afresh, and stopping is a SIGTERM followed by the same bounded wait as for a
 * natural end.
 */
#include "tests/support/simulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

}  // namespace

// process_ is declared before slavePath_, so the child has been started when its first line is
// read; the member order must stay.
SimulatorProcess::SimulatorProcess(const std::string& program,
                                   const std::vector<std::string>& options, ChildStream in,
                                   ChildStream err)
    : process_(CommandLine(program, options), {std::move(in), ChildStream::Pipe(), std::move(err)}),
      slavePath_(process_.ReadLine(kPatience).value_or("")) {
  // The path must be a separate argument: {"--control", "/tmp/c"} gives "/tmp/c", while a trailing
  // "--control" leaves it empty.
  const auto control = std::find(options.begin(), options.end(), "--control");
  if (control != options.end() && control + 1 != options.end()) controlPath_ = control[1];
}

SimulatorProcess::~SimulatorProcess() {
  if (process_.Running()) Stop();
}

bool SimulatorProcess::Control(const std::string& line) {
  if (controlPath_.empty()) {
    errno = ENOENT;
    return false;
  }
  // Non-blocking: the simulator holds the FIFO open for reading, so this never waits; when it
  // does not (it has ended), the open fails with ENXIO instead of hanging the test.
  const int fd = ::open(controlPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string bytes = line + "\n";
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // close may overwrite errno, and the caller needs the write's.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return written;
}

int SimulatorProcess::Stop() {
  process_.Signal(SIGTERM);
  return Wait();
}

int SimulatorProcess::Wait() {
  const std::optional<ChildExit> exit = process_.WaitFor(kPatience);
  return exit ? exit->code : process_.Kill().code;
}
