#include "tests/support/simulator_process.h"

#include <signal.h>

namespace {

std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

}  // namespace

SimulatorProcess::SimulatorProcess(const std::string& program,
                                   const std::vector<std::string>& options, ChildStream in,
                                   ChildStream err)
    : process_(CommandLine(program, options), {std::move(in), ChildStream::Pipe(), std::move(err)}),
      slavePath_(process_.ReadLine(kPatience).value_or("")) {}

SimulatorProcess::~SimulatorProcess() {
  if (process_.Running()) Stop();
}

int SimulatorProcess::Stop() {
  process_.Signal(SIGTERM);
  return Wait();
}

int SimulatorProcess::Wait() {
  const std::optional<ChildExit> exit = process_.WaitFor(kPatience);
  return exit ? exit->code : process_.Kill().code;
}
