#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/pool/identity_pool.h"

// What a line's supervisor watches, read from the pool's own tables: every figure comes from one
// set of queries that both back ends run, so a figure can never disagree with `pool status` or
// with SQL over the same pool. Times are UTC texts as the pool writes them
// ("2026-12-15T14:03:07.125Z"), which sort as they compare.
//
// A unit is a claim that ended: an event from claimed to done (it passed), to in_doubt or back to
// free (it failed; its cause is the event's). A unit is a first pass when it is its identity's
// first unit: a retest of the same identity that passed does not raise first-pass yield, and the
// failure before it lowers it.

struct WatchSettings {
  std::optional<double> targetPerHour;  // per station; none: no target shown
  long staleAfterSeconds = 120;         // a station quiet this long is stale
  std::string shiftStart;               // UTC; the shift's figures count from here
};

struct StationFigures {
  std::string station;
  int unitsLastTenMinutes = 0;
  double perHourLastTenMinutes = 0;
  int unitsThisShift = 0;
  double perHourThisShift = 0;  // over the time from the shift's start to now
  std::optional<double> firstPassYield;  // this shift's; none without a first pass
  std::optional<std::pair<std::string, int>> topCause;  // this shift's most frequent failure
  std::string lastUnitAt;  // empty: none ever
  bool stale = false;      // quiet for longer than staleAfterSeconds (or never a unit)
};

// A port of a station (its adapter and cable), this shift.
struct SlotFigures {
  std::string station;
  std::string port;
  int units = 0;
  int failures = 0;
};

struct PoolFigures {
  long free = 0;
  long usedLastHour = 0;  // identities that left free in the last hour (claimed)
  std::string runsOutAt;  // at that rate; empty when nothing was used
};

struct InDoubtFigures {
  std::int64_t identity = 0;
  std::string name;  // may be empty
  std::string station;
  std::string port;
  std::string since;  // when it went in doubt
  long ageSeconds = 0;
};

struct HourFigures {
  std::string hourStart;  // "2026-12-15T14:00:00.000Z"
  int units = 0;
  std::optional<double> firstPassYield;
};

struct LineFigures {
  std::string asOf;  // the `now` they were read at
  std::vector<StationFigures> stations;  // by name
  std::vector<SlotFigures> slots;        // by station, then port
  PoolFigures pool;
  std::vector<InDoubtFigures> inDoubt;                  // oldest first
  std::vector<HourFigures> lastDay;                     // 24 hours, oldest first, the current last
  std::vector<std::pair<std::string, int>> causes;      // this shift's failures, largest first
};

// The figures at `now` (UTC). Throws PoolUnavailable / PoolRefused as the pool's calls do.
LineFigures ReadLineFigures(IdentityPool& pool, const WatchSettings& settings,
                            const std::string& now);

// The page's data: the figures as JSON, every text as a JSON string (never markup).
nlohmann::json JsonOf(const LineFigures& figures);

// The downloads, over a time range [from, to) (UTC texts; an empty bound is open): the
// identities whose last claim began or ended within it, by id, and the events at times within
// it, in order. Each is passed to `take` as it is read, so that no download holds them all.
void ForEachIdentityBetween(IdentityPool& pool, const std::string& from, const std::string& to,
                            const std::function<void(const IdentityRecord&)>& take);
void ForEachEventBetween(IdentityPool& pool, const std::string& from, const std::string& to,
                         const std::function<void(const PoolEvent&)>& take);
