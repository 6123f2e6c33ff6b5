/*
 * Hands the three pacing values to CheckPacing and gives back its options, or turns a refusal into
 * a bad-argument failure naming the option concerned.
 */
#include "cli/pacing_arguments.h"

#include "cli/argument_error.h"
#include "station/wire/pacing_rules.h"

std::variant<PacingOptions, Failure> ParsePacing(const PacingArguments& arguments) {
  auto checked = CheckPacing({arguments.pace, arguments.replyTimeoutMs, arguments.expect});
  if (PacingOptions* pacing = std::get_if<PacingOptions>(&checked)) return std::move(*pacing);
  // Only the first refusal is reported; front() needs the list to hold at least one.
  const PacingRefusal& first = std::get<std::vector<PacingRefusal>>(checked).front();
  switch (first.setting) {
    case PacingRefusal::Setting::kPace:
      return BadArgument("--pace", first.message);
    case PacingRefusal::Setting::kReplyTimeout:
      return BadArgument("--reply-timeout", first.message);
    case PacingRefusal::Setting::kExpect:
      break;
  }
  return BadArgument("--expect", first.message);
}
