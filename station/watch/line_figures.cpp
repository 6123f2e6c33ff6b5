#include "station/watch/line_figures.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <tuple>

#include "station/identity/utc_time.h"
#include "station/pool/cause_kind.h"
#include "station/pool/pool_queries.h"
#include "station/pool/unit_events.h"

// Every figure is read with Select, in SQL that SQLite and PostgreSQL read alike: times are
// compared as texts (the pool's texts sort as they compare), every window's bounds are computed
// here and passed as parameters, counts come back as numbers in text, and ratios and every
// ordering of texts are made here, in byte order, so that no collation of the server decides one.

namespace {

using namespace std::chrono;

std::string Text(const std::optional<std::string>& value) {
  return value.value_or("");
}

std::int64_t Number(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::int64_t number = 0;
  std::from_chars(value->data(), value->data() + value->size(), number);
  return number;
}

std::optional<double> Yield(std::int64_t passed, std::int64_t of) {
  if (of <= 0) return std::nullopt;
  return static_cast<double>(passed) / static_cast<double>(of);
}

std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// The bounds of a download, as a condition on `column` with parameters $1 (from) and $2 (to);
// an empty bound is left out, and the parameters are what the condition uses, in order.
std::string Between(const std::string& column, const std::string& from, const std::string& to,
                    std::vector<std::string>& parameters) {
  parameters.clear();
  std::string condition = column + " IS NOT NULL";
  if (!from.empty()) {
    parameters.push_back(PoolTimeText(from, "the range's start"));
    condition += " AND " + column + " >= $1";
  }
  if (!to.empty()) {
    parameters.push_back(PoolTimeText(to, "the range's end"));
    condition += " AND " + column + " < $" + std::to_string(parameters.size());
  }
  return condition;
}

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, so that the JSON
// always serialises; UTF-8 comes through unchanged.
std::string Utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (byte < 0x80) {
      out += text[at++];
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2, code = byte & 0x1Fu, minimum = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3, code = byte & 0x0Fu, minimum = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4, code = byte & 0x07u, minimum = 0x10000;
    }
    bool valid = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0u) == 0x80u;
      code = (code << 6) | (next & 0x3Fu);
    }
    valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (valid) {
      out.append(text, at, length);
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return out;
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(Utf8(text));
}

nlohmann::json NumberOrNull(const std::optional<double>& number) {
  return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
}

nlohmann::json JsonOf(const CauseCount& cause) {
  return {{"kind", Utf8(cause.kind)}, {"cause", Utf8(cause.words)}, {"count", cause.count}};
}

}  // namespace

LineFigures ReadLineFigures(IdentityPool& pool, const WatchSettings& settings,
                            const std::string& now) {
  LineFigures figures;
  const UtcTime at = *ParseUtc(PoolTimeText(now, "the time of the figures"));
  figures.asOf = UtcText(at);
  const UtcTime shift = settings.shiftStart.empty()
                            ? UtcTime(floor<days>(at))
                            : *ParseUtc(PoolTimeText(settings.shiftStart, "the shift's start"));
  const std::string shiftText = UtcText(shift);
  const UtcTime tenAgo = at - minutes(10);
  const std::string tenAgoText = UtcText(tenAgo);
  const std::string hourAgoText = UtcText(at - hours(1));

  // Stations: every station of an event, found one after another along the index by station
  // (a loose scan of events_station_at), each with its last unit up to now.
  std::map<std::string, StationFigures> stations;
  pool.Select(
      Concat({"WITH RECURSIVE s (station) AS (SELECT min(station) FROM events UNION ALL "
              "SELECT (SELECT min(n.station) FROM events n WHERE n.station > s.station) FROM s "
              "WHERE s.station IS NOT NULL) "
              "SELECT s.station, (SELECT e.at FROM events e WHERE e.station = s.station AND ",
              kUnitEnd,
              " AND e.at <= $1 ORDER BY e.at DESC LIMIT 1) FROM s WHERE s.station IS NOT NULL"}),
      {figures.asOf}, [&](const PoolRow& row) {
        StationFigures& station = stations[Text(row[0])];
        station.station = Text(row[0]);
        station.lastUnitAt = Text(row[1]);
      });

  // The last 24 hours, by the hour each unit's time falls in (its text up to the hour).
  const auto hour = floor<hours>(at);
  std::map<std::string, HourFigures*> byHour;
  figures.lastDay.resize(24);
  for (int back = 23; back >= 0; --back) {
    HourFigures& bucket = figures.lastDay[static_cast<std::size_t>(23 - back)];
    bucket.hourStart = UtcText(hour - hours(back));
    byHour[bucket.hourStart.substr(0, 13)] = &bucket;
  }

  // Every unit from the hour of the earliest window's start (the shift's, the last ten minutes',
  // the last 24 hours') to now, counted by the hour, station, port, how it ended, its kind and
  // whether it was its identity's first: read from the index of units by the hour
  // (events_unit_hour) alone, grouped in its order, with each group's units up to now, in the
  // shift and in the last ten minutes summed alongside; a few thousand rows back at most.
  struct FirstPasses {
    std::int64_t of = 0;
    std::int64_t passed = 0;
  };
  std::map<std::string, FirstPasses> stationFirst;
  std::map<std::string, FirstPasses> hourFirst;
  std::map<std::pair<std::string, std::string>, SlotFigures> slots;
  std::map<std::pair<std::string, std::string>, int> stationCauses;  // by station, cause
  std::map<std::string, int> causes;
  const std::string from = std::min({tenAgoText, shiftText, figures.lastDay.front().hourStart});
  pool.Select(
      Concat({"SELECT substr(at, 1, 13), station, port, to_state, cause_kind, first_unit, "
              "sum(CASE WHEN at <= $2 THEN 1 ELSE 0 END), "
              "sum(CASE WHEN at >= $3 AND at <= $2 THEN 1 ELSE 0 END), "
              "sum(CASE WHEN at >= $4 AND at <= $2 THEN 1 ELSE 0 END) FROM events WHERE ",
              kUnitEnd,
              " AND substr(at, 1, 13) >= $1 AND substr(at, 1, 13) <= $5 GROUP BY substr(at, 1, "
              "13), station, port, to_state, cause_kind, first_unit"}),
      {from.substr(0, 13), figures.asOf, shiftText, tenAgoText, figures.asOf.substr(0, 13)},
      [&](const PoolRow& row) {
        const bool passed = Text(row[3]) == "done";
        const bool first = Number(row[5]) == 1;
        const auto upToNow = static_cast<int>(Number(row[6]));
        const auto inShift = static_cast<int>(Number(row[7]));
        const auto inTen = static_cast<int>(Number(row[8]));
        const std::string cause =
            passed ? "" : row[4].value_or(std::string(CauseCode(CauseKind::kFailed)));
        if (const auto found = byHour.find(Text(row[0])); found != byHour.end()) {
          found->second->units += upToNow;
          FirstPasses& firsts = hourFirst[found->first];
          if (first) firsts.of += upToNow;
          if (first && passed) firsts.passed += upToNow;
        }
        if (row[1]) {
          StationFigures& station = stations[*row[1]];
          station.station = *row[1];
          station.unitsLastTenMinutes += inTen;
          station.unitsThisShift += inShift;
          FirstPasses& firsts = stationFirst[*row[1]];
          if (first) firsts.of += inShift;
          if (first && passed) firsts.passed += inShift;
          SlotFigures& slot = slots[{*row[1], Text(row[2])}];
          slot.units += inShift;
          if (!passed) slot.failures += inShift;
        }
        if (!passed && inShift > 0) {
          causes[cause] += inShift;
          stationCauses[{Text(row[1]), cause}] += inShift;
        }
      });
  for (const auto& [key, firsts] : hourFirst) {
    byHour[key]->firstPassYield = Yield(firsts.passed, firsts.of);
  }

  // This shift's top failure of each station: the most frequent kind, ties by kind.
  for (const auto& [key, count] : stationCauses) {
    StationFigures& station = stations[key.first];
    station.station = key.first;
    auto& top = station.topCause;
    if (!top || count > top->count)
      top = CauseCount{key.second, CauseWordsOfCode(key.second), count};
  }

  const double shiftHours = duration<double, std::ratio<3600>>(at - shift).count();
  for (auto& [name, station] : stations) {
    station.perHourLastTenMinutes = station.unitsLastTenMinutes * 6.0;
    station.perHourThisShift = shiftHours > 0 ? station.unitsThisShift / shiftHours : 0.0;
    if (const auto firsts = stationFirst.find(name); firsts != stationFirst.end()) {
      station.firstPassYield = Yield(firsts->second.passed, firsts->second.of);
    }
    const std::optional<UtcTime> last = ParseUtc(station.lastUnitAt);
    station.stale = !last || at - *last > seconds(settings.staleAfterSeconds);
    figures.stations.push_back(std::move(station));
  }

  // Each port's units and failures this shift, by station, then port.
  for (auto& [key, slot] : slots) {
    slot.station = key.first;
    slot.port = key.second;
    figures.slots.push_back(std::move(slot));
  }

  // The pool: free now, and claimed from free in the last hour.
  pool.Select(
      "SELECT (SELECT count(*) FROM identities WHERE state = 'free'), (SELECT count(*) "
      "FROM events e WHERE e.from_state = 'free' AND e.to_state = 'claimed' AND e.at >= "
      "$1 AND e.at <= $2)",
      {hourAgoText, figures.asOf}, [&](const PoolRow& row) {
        figures.pool.free = static_cast<long>(Number(row[0]));
        figures.pool.usedLastHour = static_cast<long>(Number(row[1]));
      });
  if (figures.pool.usedLastHour > 0) {
    const auto left = duration_cast<milliseconds>(
        duration<double, std::milli>(3'600'000.0 * static_cast<double>(figures.pool.free) /
                                     static_cast<double>(figures.pool.usedLastHour)));
    figures.pool.runsOutAt = UtcText(at + left);
  }

  // In doubt now: the station and port of the last claim, since the claim ended (only the end
  // of a claim puts an identity in doubt, and it stamps the identity's finished_at with its
  // event's time).
  pool.Select(
      "SELECT id, name, station, port, finished_at FROM identities WHERE state = 'in_doubt'", {},
      [&](const PoolRow& row) {
        InDoubtFigures doubt;
        doubt.identity = Number(row[0]);
        doubt.name = Text(row[1]);
        doubt.station = Text(row[2]);
        doubt.port = Text(row[3]);
        doubt.since = Text(row[4]);
        if (const std::optional<UtcTime> since = ParseUtc(doubt.since)) {
          doubt.ageSeconds = static_cast<long>(floor<seconds>(at - *since).count());
        }
        figures.inDoubt.push_back(std::move(doubt));
      });
  std::sort(figures.inDoubt.begin(), figures.inDoubt.end(), [](const auto& a, const auto& b) {
    return std::tie(a.since, a.identity) < std::tie(b.since, b.identity);
  });

  for (const auto& [kind, count] : causes) {
    figures.causes.push_back({kind, CauseWordsOfCode(kind), count});
  }
  std::stable_sort(figures.causes.begin(), figures.causes.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  return figures;
}

nlohmann::json JsonOf(const LineFigures& figures) {
  using nlohmann::json;
  json stations = json::array();
  for (const StationFigures& station : figures.stations) {
    stations.push_back({
        {"station", Utf8(station.station)},
        {"units_last_ten_minutes", station.unitsLastTenMinutes},
        {"per_hour_last_ten_minutes", station.perHourLastTenMinutes},
        {"units_this_shift", station.unitsThisShift},
        {"per_hour_this_shift", station.perHourThisShift},
        {"first_pass_yield", NumberOrNull(station.firstPassYield)},
        {"top_cause", station.topCause ? JsonOf(*station.topCause) : json(nullptr)},
        {"last_unit_at", TextOrNull(station.lastUnitAt)},
        {"stale", station.stale},
    });
  }
  json slots = json::array();
  for (const SlotFigures& slot : figures.slots) {
    slots.push_back({{"station", Utf8(slot.station)},
                     {"port", Utf8(slot.port)},
                     {"units", slot.units},
                     {"failures", slot.failures}});
  }
  json inDoubt = json::array();
  for (const InDoubtFigures& doubt : figures.inDoubt) {
    inDoubt.push_back({{"identity", doubt.identity},
                       {"name", TextOrNull(doubt.name)},
                       {"station", Utf8(doubt.station)},
                       {"port", Utf8(doubt.port)},
                       {"since", TextOrNull(doubt.since)},
                       {"age_seconds", doubt.ageSeconds}});
  }
  json lastDay = json::array();
  for (const HourFigures& hour : figures.lastDay) {
    lastDay.push_back({{"hour_start", hour.hourStart},
                       {"units", hour.units},
                       {"first_pass_yield", NumberOrNull(hour.firstPassYield)}});
  }
  json causes = json::array();
  for (const CauseCount& cause : figures.causes) causes.push_back(JsonOf(cause));
  return {
      {"as_of", figures.asOf},
      {"stations", std::move(stations)},
      {"slots", std::move(slots)},
      {"pool",
       {{"free", figures.pool.free},
        {"used_last_hour", figures.pool.usedLastHour},
        {"runs_out_at", TextOrNull(figures.pool.runsOutAt)}}},
      {"in_doubt", std::move(inDoubt)},
      {"last_day", std::move(lastDay)},
      {"causes", std::move(causes)},
  };
}

void ForEachIdentityBetween(IdentityPool& pool, const std::string& from, const std::string& to,
                            const std::function<void(const IdentityRecord&)>& take) {
  std::vector<std::string> parameters;
  const std::string began = Between("claimed_at", from, to, parameters);
  const std::string ended = Between("finished_at", from, to, parameters);
  pool.Select(IdentityRecordsSql("(" + began + ") OR (" + ended + ")"), parameters,
              [&](const PoolRow& row) { take(IdentityRecordAt(row)); });
}

void ForEachEventBetween(IdentityPool& pool, const std::string& from, const std::string& to,
                         const std::function<void(const PoolEvent&)>& take) {
  std::vector<std::string> parameters;
  const std::string within = Between("at", from, to, parameters);
  pool.Select(PoolEventsSql(within), parameters,
              [&](const PoolRow& row) { take(PoolEventAt(row)); });
}
