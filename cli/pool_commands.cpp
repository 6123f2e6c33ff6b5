#include "cli/pool_commands.h"

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "cli/argument_error.h"
#include "cli/export_rows.h"
#include "station/identity/utc_time.h"
#include "station/plan/unit_lines.h"
#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
#include "station/wire/event_output.h"

namespace {

// Runs `work` on the pool; a pool that cannot be reached or refuses ends in that failure, with
// the pool's reason.
// `oldest`: the oldest schema the work may be done on.
CommandResult OnPool(const std::string& location, bool create,
                     const std::function<CommandResult(IdentityPool&)>& work,
                     int oldest = kPoolSchemaVersion) {
  try {
    const std::unique_ptr<IdentityPool> pool = OpenPool(location, create);
    if (!create) pool->CheckSchema(oldest);
    return work(*pool);
  } catch (const PoolUnavailable& away) {
    return Failure{ExitCode::kPoolUnreachable, "",
                   std::string("the pool cannot be reached: ") + away.what()};
  } catch (const PoolRefused& refused) {
    return Failure{ExitCode::kPoolRefused, "", refused.what()};
  }
}

// A station's pace: units done per minute between its first and last done unit.
std::optional<double> UnitsPerMinute(const StationStatus& station) {
  const std::optional<UtcTime> first = ParseUtc(station.firstDone);
  const std::optional<UtcTime> last = ParseUtc(station.lastDone);
  if (station.done < 2 || !first || !last || *last <= *first) return std::nullopt;
  return (station.done - 1) * 60'000.0 / static_cast<double>((*last - *first).count());
}

nlohmann::json OrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// An identity a station still holds because that station died and will not come back (a
// station that starts again settles its claims itself) is put in doubt first, so that the
// operator can decide it: only when no program runs as that station, which holding the station
// here proves. A running station's claim refuses the call (PoolRefused).
void PutInDoubtWhatStoppedStationsHold(IdentityPool& pool, const std::vector<std::int64_t>& ids) {
  const std::set<std::int64_t> wanted(ids.begin(), ids.end());
  std::set<std::string> stations;
  for (const IdentityRecord& record : pool.Export()) {
    if (wanted.count(record.identity.id) != 0 && record.state == IdentityState::kClaimed &&
        record.claimant) {
      stations.insert(record.claimant->station);
    }
  }
  // Ending a claim writes a unit, which only a pool of the current schema can hold.
  if (!stations.empty()) pool.CheckSchema();
  for (const std::string& station : stations) {
    pool.HoldStation(station);
    for (const Claim& claim : pool.ClaimsOf(station)) {
      if (wanted.count(claim.identity.id) == 0) continue;
      pool.Finish(claim.token, IdentityState::kInDoubt,
                  "station " + station + " is not running: put in doubt by the operator",
                  CauseKind::kStationStopped);
    }
  }
}

}  // namespace

CommandResult RunPoolInit(const PoolInitCommand& command) {
  return OnPool(command.pool, true, [&](IdentityPool& pool) {
    switch (pool.Init()) {
      case InitOutcome::kCreated:
        std::printf("made the pool's schema (version %d)\n", kPoolSchemaVersion);
        break;
      case InitOutcome::kMigrated:
        std::printf("brought the pool's schema up to version %d\n", kPoolSchemaVersion);
        break;
      case InitOutcome::kUpToDate:
        std::printf("the pool's schema is up to date (version %d)\n", kPoolSchemaVersion);
        break;
    }
    return ExitCode::kDone;
  });
}

CommandResult RunPoolAdd(const PoolAddCommand& command) {
  auto loaded = LoadPlan(command.plan);
  if (const Failure* refused = std::get_if<Failure>(&loaded)) return *refused;
  std::vector<UnitValues> identities;
  for (const PlanRow& row : std::get<std::vector<PlanRow>>(loaded)) {
    UnitValues values = row.values;
    values.reset = false;  // a restart is the batch's choice, not part of an identity
    identities.push_back(std::move(values));
  }
  const std::string source =
      command.plan.planPath ? "added from " + *command.plan.planPath : "added by pool add --count";
  return OnPool(command.pool, false, [&](IdentityPool& pool) {
    const std::vector<std::int64_t> ids = pool.Add(identities, source);
    if (ids.empty()) {
      std::printf("added no identity\n");
    } else {
      std::printf("added %zu identities, ids %lld to %lld\n", ids.size(),
                  static_cast<long long>(ids.front()), static_cast<long long>(ids.back()));
    }
    return ExitCode::kDone;
  });
}

CommandResult RunPoolStatus(const PoolStatusCommand& command) {
  return OnPool(command.pool, false, [&](IdentityPool& pool) {
    const PoolStatus status = pool.Status();
    if (command.json) {
      nlohmann::json counts = nlohmann::json::object();
      for (const auto& [state, count] : status.counts)
        counts[std::string(StateName(state))] = count;
      nlohmann::json stations = nlohmann::json::array();
      for (const StationStatus& station : status.stations) {
        const std::optional<double> pace = UnitsPerMinute(station);
        stations.push_back({{"station", station.station},
                            {"claimed", station.claimed},
                            {"done", station.done},
                            {"in_doubt", station.inDoubt},
                            {"first_done", OrNull(station.firstDone)},
                            {"last_done", OrNull(station.lastDone)},
                            {"units_per_minute", pace ? nlohmann::json(*pace) : nullptr}});
      }
      std::printf("%s\n", JsonLine({{"counts", counts}, {"stations", stations}}).c_str());
      return ExitCode::kDone;
    }
    for (const auto& [state, count] : status.counts) {
      std::printf("%-9s %d\n", std::string(StateName(state)).c_str(), count);
    }
    if (!status.stations.empty()) {
      std::printf("\n%-16s %8s %8s %9s %10s\n", "station", "claimed", "done", "in_doubt",
                  "units/min");
      for (const StationStatus& station : status.stations) {
        const std::optional<double> pace = UnitsPerMinute(station);
        const std::string paceText = pace ? std::to_string(static_cast<int>(*pace + 0.5)) : "-";
        std::printf("%-16s %8d %8d %9d %10s\n", station.station.c_str(), station.claimed,
                    station.done, station.inDoubt, paceText.c_str());
      }
    }
    return ExitCode::kDone;
  });
}

CommandResult RunPoolExport(const PoolExportCommand& command) {
  if (command.format != "csv" && command.format != "jsonl") {
    return BadArgument("--format", "'" + command.format + "' is neither csv nor jsonl");
  }
  return OnPool(command.pool, false, [&](IdentityPool& pool) {
    const std::vector<IdentityRecord> records = pool.Export();
    if (command.format == "csv") std::printf("%s\n", CsvHeader(IdentityColumns()).c_str());
    for (const IdentityRecord& record : records) {
      const nlohmann::json row = IdentityRow(record);
      const std::string line =
          command.format == "jsonl" ? JsonLine(row) : CsvLine(row, IdentityColumns());
      std::printf("%s\n", line.c_str());
    }
    return std::fflush(stdout) == 0 ? ExitCode::kDone : ExitCode::kFailed;
  });
}

CommandResult RunPoolResolve(const PoolResolveCommand& command) {
  if (command.release == command.retire) {
    return BadArgument("pool resolve", "give either --release or --retire");
  }
  if (command.ids.empty()) return BadArgument("pool resolve", "give the ids to decide");
  const IdentityState to = command.release ? IdentityState::kFree : IdentityState::kRetired;
  // On a pool still to be brought up to date, too: the operator retires one of two spellings
  // of an identity that keep it from being keyed anew.
  return OnPool(
      command.pool, false,
      [&](IdentityPool& pool) {
        PutInDoubtWhatStoppedStationsHold(pool, command.ids);
        pool.Resolve(command.ids, to,
                     command.release ? "released by the operator" : "retired by the operator");
        std::printf("%s %zu identities\n", command.release ? "released" : "retired",
                    command.ids.size());
        return ExitCode::kDone;
      },
      kResolvableSchemaVersion);
}
