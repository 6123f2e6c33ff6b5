/*
 * Reads and writes UTC times as fixed-width texts, and brings both accepted spellings to the one
 * with milliseconds. ParseUtc checks the shape first, then the digits, then the ranges. UtcNow and
 * PoolTimeText both write through UtcText, so one time gives the same bytes whichever way it came.
 */
#include "station/identity/utc_time.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The number written by `digits` digits at `at`; none when one is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<UtcTime> ParseUtc(std::string_view text) {
  using namespace std::chrono;
  // 2026-12-15T14:03:07Z or 2026-12-15T14:03:07.125Z
  if (text.size() != 20 && text.size() != 24) return std::nullopt;
  // The size check above keeps these fixed places, and those the Digits calls read, inside the
  // text.
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text.back() != 'Z') {
    return std::nullopt;
  }
  if (text.size() == 24 && text[19] != '.') return std::nullopt;
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 5, 2);
  const auto day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2);
  const auto minute = Digits(text, 14, 2);
  const auto second = Digits(text, 17, 2);
  const auto milli = text.size() == 24 ? Digits(text, 20, 3) : std::optional<int>(0);
  if (!year || !month || !day || !hour || !minute || !second || !milli) return std::nullopt;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                            std::chrono::day(*day)};
  // ok() refuses a day its month lacks, such as 2026-02-30; a leap second written as 60 is refused
  // too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + milliseconds(*milli);
}

std::string UtcText(UtcTime time) {
  using namespace std::chrono;
  // floor, not a cast towards zero: a time before 1970 then falls on its own day and the clock
  // part stays non-negative.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string UtcNow() {
  return UtcText(std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

std::string PoolTimeText(std::string_view text, const char* what) {
  const std::optional<UtcTime> time = ParseUtc(text);
  if (!time) {
    throw std::invalid_argument(std::string(what) + " \"" + std::string(text) +
                                "\" is no UTC time such as 2026-12-15T14:03:07.125Z");
  }
  // The short spelling gains its milliseconds here: "2026-12-15T14:03:07Z" becomes
  // "2026-12-15T14:03:07.000Z".
  return UtcText(*time);
}
