/*
 * Turns a command's result into the process's exit code, writing a failure to stderr on the way so
 * that stdout keeps the command's own output.
 */
#include "cli/command_result.h"

#include <cstdio>

int Tell(const CommandResult& result) {
  const Failure* failure = std::get_if<Failure>(&result);
  if (failure == nullptr) return ToInt(std::get<ExitCode>(result));
  if (failure->subject.empty()) {
    std::fprintf(stderr, "bleconf-cli: %s\n", failure->message.c_str());
  } else {
    std::fprintf(stderr, "bleconf-cli: %s: %s\n", failure->subject.c_str(),
                 failure->message.c_str());
  }
  return ToInt(failure->code);
}
