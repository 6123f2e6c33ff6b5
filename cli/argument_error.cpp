#include "cli/argument_error.h"

#include <cstdio>

ExitCode BadArgument(const std::string& argument, const std::string& message) {
  std::fprintf(stderr, "bleconf-cli: %s: %s\n", argument.c_str(), message.c_str());
  return ExitCode::kBadArguments;
}

std::string OptionOf(const std::string& field) {
  if (field.empty()) return "arguments";
  if (field == "uuid") return "--ibeacon";
  return "--" + field;
}

ExitCode Told(const Failure& failure) {
  std::fprintf(stderr, "bleconf-cli: %s: %s\n", failure.subject.c_str(), failure.message.c_str());
  return failure.code;
}
