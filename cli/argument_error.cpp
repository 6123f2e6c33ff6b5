/*
 * Builds bad-argument failures and names the option behind a unit's field.
 */
#include "cli/argument_error.h"

Failure BadArgument(const std::string& argument, const std::string& message) {
  return {ExitCode::kBadArguments, argument, message};
}

std::string OptionOf(const std::string& field) {
  // An empty field would otherwise come out as a bare "--".
  if (field.empty()) return "arguments";
  if (field == "uuid") return "--ibeacon";
  return "--" + field;
}
