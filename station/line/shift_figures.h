#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/wire/exit_codes.h"

// The figures of a station's shift, counted from the units as they end: passes, failures and
// units in doubt, first-pass yield and the rate of the last ten minutes.
class ShiftFigures {
 public:
  using Clock = std::chrono::steady_clock;

  // How a unit ended, for the counts. `firstTry` is false for a retry of the same module with the
  // same identity: such a module counted as a first-pass failure already.
  enum class Ending { kPass, kFail, kInDoubt };
  void Count(Ending ending, ExitCode code, bool firstTry, Clock::time_point at);

  int passed() const { return passed_; }
  int failed() const { return failed_; }
  int inDoubt() const { return inDoubt_; }
  // Modules whose first unit passed, of all modules that ran a unit; nothing before the first.
  std::optional<double> FirstPassYield() const;
  // Passed units per hour over the ten minutes before `now` (fewer while the shift is younger
  // than that: the rate of what is there, never an estimate).
  double UnitsPerHour(Clock::time_point now) const;
  // Failures (failed or in doubt) by cause, the most frequent first.
  std::vector<std::pair<std::string, int>> FailuresByCause() const;

  // The cause a failed unit is counted under, from how it ended.
  static std::string CauseOf(ExitCode code);

 private:
  int passed_ = 0;
  int failed_ = 0;
  int inDoubt_ = 0;
  int modules_ = 0;
  int firstPasses_ = 0;
  std::deque<Clock::time_point> passTimes_;  // of the last ten minutes
  std::map<std::string, int> causes_;
};
