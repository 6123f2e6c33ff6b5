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
// free (it failed; it is counted under its event's kind of failure, events.cause_kind, while the
// event's text, which names the line and its values, stays the detail). A unit is a first pass when
// it is its identity's first unit: a retest of the same identity that passed does not raise
// first-pass yield, and the failure before it lowers it.

struct WatchSettings {
  std::optional<double> targetPerHour;  // per station; none: no target shown
  long staleAfterSeconds = 120;         // a station quiet this long is stale
  std::string shiftStart;               // UTC; the shift's figures count from here (empty:
                                        // from the start of the current UTC day)
};

// Failures of one kind: its code (CauseCode; "failed" for a failure stored without one), the
// words an operator reads for it, and how many.
struct CauseCount {
  std::string kind;
  std::string words;
  int count = 0;
  bool operator==(const CauseCount&) const = default;
};

struct StationFigures {
  std::string station;
  int unitsLastTenMinutes = 0;
  double perHourLastTenMinutes = 0;
  int unitsThisShift = 0;
  double perHourThisShift = 0;           // over the time from the shift's start to now
  std::optional<double> firstPassYield;  // this shift's; none without a first pass
  std::optional<CauseCount> topCause;    // this shift's most frequent kind of failure
  std::string lastUnitAt;                // empty: none ever
  bool stale = false;  // quiet for longer than staleAfterSeconds (or never a unit)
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
  std::string asOf;                      // the `now` they were read at
  std::vector<StationFigures> stations;  // by name
  std::vector<SlotFigures> slots;        // by station, then port
  PoolFigures pool;
  std::vector<InDoubtFigures> inDoubt;  // oldest first
  std::vector<HourFigures> lastDay;     // 24 hours, oldest first, the current last
  std::vector<CauseCount> causes;       // this shift's failures by kind, largest first
};

// The figures at `now` (UTC): only events up to `now` count. Throws PoolUnavailable /
// PoolRefused as the pool's calls do, std::invalid_argument when `now` or the shift's start is
// no UTC time. Every station that ever claimed from the pool is listed.
LineFigures ReadLineFigures(IdentityPool& pool, const WatchSettings& settings,
                            const std::string& now);

// The page's data: the figures as JSON, every text as a JSON string (never markup), bytes that
// are not UTF-8 each replaced by U+FFFD so that it always serialises. Its shape:
//   {
//     "as_of": "2026-12-15T14:03:07.125Z",
//     "stations": [{                      // by name
//       "station": "st-01",
//       "units_last_ten_minutes": 12, "per_hour_last_ten_minutes": 72.0,
//       "units_this_shift": 300, "per_hour_this_shift": 61.5,
//       "first_pass_yield": 0.97 | null,  // 0 to 1; null without a first pass this shift
//       "top_cause": {"kind": "no-reply", "cause": "no reply", "count": 4} | null,
//       "last_unit_at": "2026-12-15T14:02:59.001Z" | null,
//       "stale": false
//     }],
//     "slots": [{"station": "st-01", "port": "ttyUSB0", "units": 150, "failures": 3}],
//                                         // by station, then port
//     "pool": {"free": 4200, "used_last_hour": 310,
//              "runs_out_at": "2026-12-16T03:36:00.000Z" | null},
//     "in_doubt": [{"identity": 17, "name": "BLE-017" | null, "station": "st-01",
//                   "port": "ttyUSB1", "since": "2026-12-15T13:40:00.000Z",
//                   "age_seconds": 1387}],    // oldest first
//     "last_day": [{"hour_start": "2026-12-14T15:00:00.000Z", "units": 58,
//                   "first_pass_yield": 0.95 | null}],  // 24, oldest first, the current last
//     "causes": [{"kind": "no-reply", "cause": "no reply", "count": 9}]
//                                         // largest first, ties by kind; "kind" is the code
//                                         // (CauseCode), "cause" the words an operator reads
//   }
nlohmann::json JsonOf(const LineFigures& figures);

// The downloads, over a time range [from, to) (UTC texts; an empty bound is open): the
// identities whose last claim began or ended within it, by id (never claimed: in no range),
// and the events at times within it, in order. Each is passed to `take` as it is read, so that
// no download holds them all. A bound that is no UTC time is std::invalid_argument.
void ForEachIdentityBetween(IdentityPool& pool, const std::string& from, const std::string& to,
                            const std::function<void(const IdentityRecord&)>& take);
void ForEachEventBetween(IdentityPool& pool, const std::string& from, const std::string& to,
                         const std::function<void(const PoolEvent&)>& take);
