#include "cli/pacing_arguments.h"

#include <regex>

#include "cli/argument_error.h"

std::variant<PacingOptions, Failure> ParsePacing(const PacingArguments& arguments) {
  PacingOptions pacing;
  if (arguments.pace == "window") {
    pacing.pace = Pace::kWindow;
  } else if (arguments.pace == "reply") {
    pacing.pace = Pace::kReply;
  } else {
    return BadArgument("--pace", "'" + arguments.pace + "' is neither window nor reply");
  }
  if (arguments.replyTimeoutMs < 1 || arguments.replyTimeoutMs > 600'000) {
    return BadArgument("--reply-timeout", "must be from 1 to 600000 ms");
  }
  pacing.replyTimeoutMs = arguments.replyTimeoutMs;
  try {
    pacing.expect = std::regex(arguments.expect);
  } catch (const std::regex_error& error) {
    return BadArgument("--expect", "not a valid regular expression: " + std::string(error.what()));
  }
  return pacing;
}
