/*
 * Turns pacing settings as a person writes them into the options a unit runs with. CheckPacing
 * goes through every setting instead of stopping at the first bad one, and CompileExpect gives the
 * verdict on the pattern.
 */
#include "station/wire/pacing_rules.h"

std::variant<std::regex, std::string> CompileExpect(const std::string& expect) {
  // This must come before the compile below, which the limit is there to bound.
  if (expect.size() > kMostExpectBytes) {
    return "longer than " + std::to_string(kMostExpectBytes) + " bytes";
  }
  try {
    return std::regex(expect);
  } catch (const std::regex_error& error) {
    return "not a valid regular expression: " + std::string(error.what());
  }
}

std::variant<PacingOptions, std::vector<PacingRefusal>> CheckPacing(
    const PacingSettings& settings) {
  PacingOptions pacing;
  std::vector<PacingRefusal> refusals;
  if (settings.pace == "window") {
    pacing.pace = Pace::kWindow;
  } else if (settings.pace == "reply") {
    pacing.pace = Pace::kReply;
  } else {
    refusals.push_back(
        {PacingRefusal::Setting::kPace, "'" + settings.pace + "' is neither window nor reply"});
  }
  if (settings.replyTimeoutMs < 1 || settings.replyTimeoutMs > 600'000) {
    refusals.push_back({PacingRefusal::Setting::kReplyTimeout, "must be from 1 to 600000 ms"});
  }
  // A value out of range is stored too, but pacing is returned only when there are no refusals.
  pacing.replyTimeoutMs = settings.replyTimeoutMs;
  auto expect = CompileExpect(settings.expect);
  if (std::regex* compiled = std::get_if<std::regex>(&expect)) {
    pacing.expect = std::move(*compiled);
  } else {
    refusals.push_back({PacingRefusal::Setting::kExpect, std::get<std::string>(expect)});
  }
  if (!refusals.empty()) return refusals;
  return pacing;
}
