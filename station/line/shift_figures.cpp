/*
 * Tallies units as they end and works out yield, rate and causes from the tallies when asked.
 * Count is where the figures change: a pass also leaves its time for the rate, while failures and
 * units in doubt share one tally by cause.
 */
#include "station/line/shift_figures.h"

#include <algorithm>

#include "station/batch/unit_cause.h"

namespace {

constexpr auto kRateWindow = std::chrono::minutes(10);

}  // namespace

void ShiftFigures::Count(Ending ending, ExitCode code, bool firstTry, Clock::time_point at) {
  if (firstTry) {
    ++modules_;
    if (ending == Ending::kPass) ++firstPasses_;
  }
  switch (ending) {
    case Ending::kPass:
      ++passed_;
      passTimes_.push_back(at);
      while (!passTimes_.empty() && passTimes_.front() <= at - kRateWindow) passTimes_.pop_front();
      return;
    case Ending::kFail:
      ++failed_;
      break;
    case Ending::kInDoubt:
      ++inDoubt_;
      break;
  }
  ++causes_[CauseOf(code)];
}

std::optional<double> ShiftFigures::FirstPassYield() const {
  if (modules_ == 0) return std::nullopt;
  return static_cast<double>(firstPasses_) / modules_;
}

double ShiftFigures::UnitsPerHour(Clock::time_point now) const {
  // Filtered again, since old times are dropped only when another unit passes and so linger
  // through a pause.
  const auto recent = std::count_if(passTimes_.begin(), passTimes_.end(),
                                    [now](auto at) { return at > now - kRateWindow && at <= now; });
  // An hour holds six windows: 7 recent passes give 42.
  return static_cast<double>(recent) * (std::chrono::hours(1) / kRateWindow);
}

std::vector<std::pair<std::string, int>> ShiftFigures::FailuresByCause() const {
  std::vector<std::pair<std::string, int>> byCause(causes_.begin(), causes_.end());
  // Equal counts keep the map's order, by name.
  std::stable_sort(byCause.begin(), byCause.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return byCause;
}

std::string ShiftFigures::CauseOf(ExitCode code) {
  return std::string(CauseWords(CauseKindOf(code)));
}
