// The line's figures read from a pool seeded through the pool's own calls, with the times each
// change was stamped with set afterwards by SQL, on every back end: the same cases for SQLite and
// for a throw-away PostgreSQL server.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
#include "station/watch/line_figures.h"
#include "station/identity/utc_time.h"
#include "tests/support/postgres_server.h"
#include "tests/watch/watch_back_ends.h"

namespace {

constexpr const char* kNow = "2026-12-15T14:30:00.000Z";
constexpr const char* kShift = "2026-12-15T06:00:00.000Z";

std::string Day15(const std::string& clock) {
  return "2026-12-15T" + clock + "Z";
}

Claimant At(const std::string& station, const std::string& port) {
  return {station, port, "A10K", 4001};
}

// A pool on one back end, and a line's history written into it: each change made by the pool's
// own call, then given its time.
class Line {
 public:
  explicit Line(const WatchBackEnd& backEnd)
      : backEnd_(backEnd.pool), location_(backEnd_.freshLocation()) {
    pool_ = OpenPool(location_, true);
    pool_->Init();
  }

  IdentityPool& Pool() { return *pool_; }
  const std::string& Location() const { return location_; }
  void Sql(const std::string& sql) { backEnd_.runSql(location_, sql); }

  void Add(int count, const std::string& at) {
    std::vector<UnitValues> identities;
    for (int i = 0; i < count; ++i) {
      UnitValues values;
      values.name = "BLE-" + std::to_string(1000 + added_ + i);
      identities.push_back(values);
    }
    added_ += count;
    pool_->Add(identities, "added by a test");
    Sql("UPDATE events SET at = '" + at + "' WHERE from_state IS NULL");
  }

  // A claim of the next free identity, held.
  std::int64_t Hold(const Claimant& claimant, const std::string& at) {
    const std::string token = NewClaimToken();
    const std::optional<Claim> claim = pool_->ClaimNext(claimant, token);
    EXPECT_TRUE(claim) << "the pool ran out";
    tokens_[claim->identity.id] = token;
    Stamp(claim->identity.id, "claimed_at", at);
    return claim->identity.id;
  }

  void End(std::int64_t id, IdentityState to, const std::string& cause, const std::string& at,
           std::optional<CauseKind> kind = std::nullopt) {
    pool_->Finish(tokens_.at(id), to, cause, kind);
    Stamp(id, "finished_at", at);
  }

  // A unit of the next free identity; `kind`: of its failure.
  std::int64_t Unit(const Claimant& claimant, const std::string& claimAt, const std::string& endAt,
                    IdentityState to, const std::string& cause = "configured",
                    std::optional<CauseKind> kind = std::nullopt) {
    const std::int64_t id = Hold(claimant, claimAt);
    End(id, to, cause, endAt, kind);
    return id;
  }

  // A unit of an identity its station claims again (a retest of one in doubt).
  void Retest(std::int64_t id, const Claimant& claimant, const std::string& claimAt,
              const std::string& endAt, IdentityState to, const std::string& cause = "retested") {
    const std::string token = NewClaimToken();
    pool_->Reclaim(id, claimant, token, "retest");
    tokens_[id] = token;
    Stamp(id, "claimed_at", claimAt);
    End(id, to, cause, endAt);
  }

 private:
  void Stamp(std::int64_t id, const std::string& column, const std::string& at) {
    Sql("UPDATE events SET at = '" + at + "' WHERE id = (SELECT max(id) FROM events); " +
        "UPDATE identities SET " + column + " = '" + at + "' WHERE id = " + std::to_string(id));
  }

  PoolBackEnd backEnd_;
  std::string location_;
  std::unique_ptr<IdentityPool> pool_;
  std::map<std::int64_t, std::string> tokens_;
  int added_ = 0;
};

class LineFiguresTest : public ::testing::TestWithParam<WatchBackEnd> {
 protected:
  void SetUp() override { line_ = std::make_unique<Line>(GetParam()); }

  // A shift on two stations and a third that only holds a claim; the figures at kNow are worked
  // out by hand beside each change.
  void SeedShift() {
    Line& line = *line_;
    const Claimant a0 = At("st-a", "ttyUSB0"), a1 = At("st-a", "ttyUSB1");
    const Claimant b0 = At("st-b", "ttyACM0"), c0 = At("st-c", "COM3");
    line.Add(30, "2026-12-14T10:00:00.000Z");
    // Yesterday: one just before the last 24 hours, one at their first instant.
    line.Unit(a0, "2026-12-14T14:59:00.000Z", "2026-12-14T14:59:59.999Z", IdentityState::kDone);
    line.Unit(a0, "2026-12-14T14:59:30.000Z", "2026-12-14T15:00:00.000Z", IdentityState::kDone);
    // st-a this shift: a failure and its passing retest, a pass, a port lost then passed, and
    // one left in doubt.
    const std::int64_t id3 = line.Unit(
        a1, Day15("14:00:00.000"), Day15("14:01:00.000"), IdentityState::kInDoubt,
        "the unit failed after a line was sent: no reply to AT+NAMEBLE-1002", CauseKind::kNoReply);
    line.Retest(id3, a1, Day15("14:04:00.000"), Day15("14:05:00.000"), IdentityState::kDone);
    line.Unit(a0, Day15("14:21:00.000"), Day15("14:22:00.000"), IdentityState::kDone);
    line.Unit(a1, Day15("14:24:00.000"), Day15("14:25:00.000"), IdentityState::kFree,
              "the unit failed before any line was sent: port lost before AT+NAMEBLE-1004",
              CauseKind::kPortLost);
    line.Unit(a0, Day15("14:26:00.000"), Day15("14:29:00.000"), IdentityState::kDone);  // id5
    // st-b: quiet since 13:01.
    line.Unit(b0, Day15("13:00:00.000"), Day15("13:01:00.000"), IdentityState::kDone);
    line.Unit(b0, Day15("12:00:00.000"), Day15("12:00:30.000"), IdentityState::kInDoubt,
              "write failed");  // id7: of no kind given, so "failed"
    line.Unit(a1, Day15("14:10:00.000"), Day15("14:11:00.000"), IdentityState::kInDoubt,
              "the unit failed after a line was sent: no reply to AT+NAMEBLE-1007",
              CauseKind::kNoReply);        // id8
    line.Hold(c0, Day15("14:28:00.000"));  // id9
    // After the figures' time: counts nowhere.
    line.Unit(a0, Day15("14:31:00.000"), Day15("14:32:00.000"), IdentityState::kDone);
    // Across the shift's start.
    line.Unit(b0, Day15("05:59:00.000"), Day15("05:59:59.999"), IdentityState::kDone);
    line.Unit(b0, Day15("05:59:30.000"), Day15("06:00:00.000"), IdentityState::kDone);
  }

  LineFigures Read(const std::string& now = kNow, const std::string& shift = kShift) {
    WatchSettings settings;
    settings.shiftStart = shift;
    settings.staleAfterSeconds = 120;
    return ReadLineFigures(line_->Pool(), settings, now);
  }

  std::unique_ptr<Line> line_;
};

// A copy of the station's figures, so that it outlives the figures it was read from.
std::optional<StationFigures> StationOf(const LineFigures& figures, const std::string& name) {
  for (const StationFigures& station : figures.stations) {
    if (station.station == name) return station;
  }
  return std::nullopt;
}

TEST_P(LineFiguresTest, EachStationsUnitsRatesYieldCauseAndQuiet) {
  SeedShift();
  const LineFigures figures = Read();
  EXPECT_EQ(figures.asOf, kNow);
  ASSERT_EQ(figures.stations.size(), 3U);
  EXPECT_EQ(figures.stations[0].station, "st-a");
  EXPECT_EQ(figures.stations[1].station, "st-b");
  EXPECT_EQ(figures.stations[2].station, "st-c");

  const StationFigures& a = figures.stations[0];
  EXPECT_EQ(a.unitsLastTenMinutes, 3);
  EXPECT_DOUBLE_EQ(a.perHourLastTenMinutes, 18.0);
  EXPECT_EQ(a.unitsThisShift, 6);
  EXPECT_NEAR(a.perHourThisShift, 6 / 8.5, 1e-9);
  // First passes: failed, passed, port lost, in doubt. The two retests that passed count not.
  ASSERT_TRUE(a.firstPassYield);
  EXPECT_DOUBLE_EQ(*a.firstPassYield, 0.25);
  ASSERT_TRUE(a.topCause);
  EXPECT_EQ(*a.topCause, (CauseCount{"no-reply", "no reply", 2})) << "two texts, one kind";
  EXPECT_EQ(a.lastUnitAt, Day15("14:29:00.000")) << "the unit after the figures' time counts not";
  EXPECT_FALSE(a.stale);

  const StationFigures& b = figures.stations[1];
  EXPECT_EQ(b.unitsLastTenMinutes, 0);
  EXPECT_EQ(b.perHourLastTenMinutes, 0.0);
  EXPECT_EQ(b.unitsThisShift, 3) << "the unit at the shift's first instant counts, not before";
  ASSERT_TRUE(b.firstPassYield);
  EXPECT_DOUBLE_EQ(*b.firstPassYield, 2.0 / 3.0);
  EXPECT_EQ(b.topCause, std::make_optional(CauseCount{"failed", "other", 1}));
  EXPECT_EQ(b.lastUnitAt, Day15("13:01:00.000"));
  EXPECT_TRUE(b.stale) << "quiet for 89 minutes";

  const StationFigures& c = figures.stations[2];
  EXPECT_EQ(c.unitsThisShift, 0);
  EXPECT_FALSE(c.firstPassYield);
  EXPECT_FALSE(c.topCause);
  EXPECT_EQ(c.lastUnitAt, "");
  EXPECT_TRUE(c.stale) << "a station that never had a unit";
}

TEST_P(LineFiguresTest, StaleOnlyAfterTheQuietLimit) {
  SeedShift();
  // st-a's last unit ended at 14:29:00.000; the limit is 120 s.
  const struct {
    const char* now;
    bool stale;
  } cases[] = {
      {"2026-12-15T14:30:59.999Z", false},
      {"2026-12-15T14:31:00.000Z", false},
      {"2026-12-15T14:31:00.001Z", true},
  };
  for (const auto& c : cases) {
    const std::optional<StationFigures> a = StationOf(Read(c.now), "st-a");
    ASSERT_TRUE(a) << c.now;
    EXPECT_EQ(a->stale, c.stale) << c.now;
  }
}

TEST_P(LineFiguresTest, EachPortsUnitsAndFailuresThisShift) {
  SeedShift();
  const LineFigures figures = Read();
  std::vector<std::tuple<std::string, std::string, int, int>> slots;
  for (const SlotFigures& slot : figures.slots) {
    slots.emplace_back(slot.station, slot.port, slot.units, slot.failures);
  }
  EXPECT_EQ(slots, (std::vector<std::tuple<std::string, std::string, int, int>>{
                       {"st-a", "ttyUSB0", 2, 0},
                       {"st-a", "ttyUSB1", 4, 3},
                       {"st-b", "ttyACM0", 3, 1},
                   }));
}

TEST_P(LineFiguresTest, ThePoolsRunwayAtTheLastHoursRate) {
  SeedShift();
  const LineFigures figures = Read();
  EXPECT_EQ(figures.pool.free, 18);
  // Claimed from free in 13:30..14:30: 14:00, 14:10, 14:21, 14:24, 14:26 and the held one at
  // 14:28; the retest was claimed from in doubt, and 14:31 is after the figures' time.
  EXPECT_EQ(figures.pool.usedLastHour, 6);
  EXPECT_EQ(figures.pool.runsOutAt, Day15("17:30:00.000"));

  // Nothing claimed within the last hour: no runway.
  const LineFigures later = Read("2026-12-15T16:00:00.000Z");
  EXPECT_EQ(later.pool.usedLastHour, 0);
  EXPECT_EQ(later.pool.runsOutAt, "");
}

TEST_P(LineFiguresTest, InDoubtOldestFirstWithItsClaimAndAge) {
  SeedShift();
  const LineFigures figures = Read();
  ASSERT_EQ(figures.inDoubt.size(), 2U) << "the one retested since is in doubt no more";
  const InDoubtFigures& first = figures.inDoubt[0];
  EXPECT_EQ(first.identity, 7);
  EXPECT_EQ(first.name, "BLE-1006");
  EXPECT_EQ(first.station, "st-b");
  EXPECT_EQ(first.port, "ttyACM0");
  EXPECT_EQ(first.since, Day15("12:00:30.000"));
  EXPECT_EQ(first.ageSeconds, 2 * 3600 + 29 * 60 + 30);
  const InDoubtFigures& second = figures.inDoubt[1];
  EXPECT_EQ(second.identity, 8);
  EXPECT_EQ(second.station, "st-a");
  EXPECT_EQ(second.port, "ttyUSB1");
  EXPECT_EQ(second.since, Day15("14:11:00.000"));
  EXPECT_EQ(second.ageSeconds, 19 * 60);
}

TEST_P(LineFiguresTest, TheLastDayInHourlyBucketsTheCurrentLast) {
  SeedShift();
  const LineFigures figures = Read();
  ASSERT_EQ(figures.lastDay.size(), 24U);
  EXPECT_EQ(figures.lastDay.front().hourStart, "2026-12-14T15:00:00.000Z");
  EXPECT_EQ(figures.lastDay.back().hourStart, "2026-12-15T14:00:00.000Z");
  const std::map<std::string, std::pair<int, std::optional<double>>> expected = {
      {"2026-12-14T15:00:00.000Z", {1, 1.0}}, {"2026-12-15T05:00:00.000Z", {1, 1.0}},
      {"2026-12-15T06:00:00.000Z", {1, 1.0}}, {"2026-12-15T12:00:00.000Z", {1, 0.0}},
      {"2026-12-15T13:00:00.000Z", {1, 1.0}}, {"2026-12-15T14:00:00.000Z", {6, 0.25}},
  };
  for (std::size_t at = 0; at < figures.lastDay.size(); ++at) {
    const HourFigures& hour = figures.lastDay[at];
    if (at > 0) {
      EXPECT_LT(figures.lastDay[at - 1].hourStart, hour.hourStart);
    }
    const auto found = expected.find(hour.hourStart);
    const std::pair<int, std::optional<double>> want =
        found == expected.end() ? std::make_pair(0, std::optional<double>()) : found->second;
    EXPECT_EQ(hour.units, want.first) << hour.hourStart;
    EXPECT_EQ(hour.firstPassYield, want.second) << hour.hourStart;
  }
}

TEST_P(LineFiguresTest, CausesByKindLargestFirstTiesByKind) {
  SeedShift();
  const LineFigures figures = Read();
  EXPECT_EQ(figures.causes,
            (std::vector<CauseCount>{{"no-reply", "no reply", 2},
                                     {"failed", "other", 1},
                                     {"port-lost", "module or adapter gone mid-unit", 1}}));
}

// First-pass yield counts each identity's first unit only, wherever its retest falls.
TEST_P(LineFiguresTest, ARetestThatPassedLowersFirstPassYield) {
  Line& line = *line_;
  const Claimant a = At("st-a", "ttyUSB0");
  line.Add(4, "2026-12-14T10:00:00.000Z");
  // Failed before the shift, passed on retest within it: no first pass this shift.
  const std::int64_t early =
      line.Unit(a, Day15("05:00:00.000"), Day15("05:00:10.000"), IdentityState::kInDoubt, "x");
  line.Retest(early, a, Day15("07:00:00.000"), Day15("07:00:10.000"), IdentityState::kDone);
  EXPECT_FALSE(StationOf(Read(), "st-a")->firstPassYield) << "a retest is no first pass";
  // Failed and passed on retest within the shift: 0 of 1, never 1 of 2.
  const std::int64_t now =
      line.Unit(a, Day15("08:00:00.000"), Day15("08:00:10.000"), IdentityState::kInDoubt, "x");
  line.Retest(now, a, Day15("08:10:00.000"), Day15("08:10:10.000"), IdentityState::kDone);
  const std::optional<StationFigures> station = StationOf(Read(), "st-a");
  EXPECT_EQ(station->unitsThisShift, 3);
  EXPECT_EQ(station->firstPassYield, std::make_optional(0.0));
  // One more that passes at once: 1 of 2.
  line.Unit(a, Day15("09:00:00.000"), Day15("09:00:10.000"), IdentityState::kDone);
  EXPECT_EQ(StationOf(Read(), "st-a")->firstPassYield, std::make_optional(0.5));
}

TEST_P(LineFiguresTest, FiguresAgreeWithPoolStatus) {
  SeedShift();
  const LineFigures figures = Read();
  const PoolStatus status = line_->Pool().Status();
  EXPECT_EQ(figures.pool.free, status.counts.at(IdentityState::kFree));
  EXPECT_EQ(static_cast<int>(figures.inDoubt.size()), status.counts.at(IdentityState::kInDoubt));
  std::set<std::string> names;
  for (const StationFigures& station : figures.stations) names.insert(station.station);
  for (const StationStatus& station : status.stations) {
    EXPECT_TRUE(names.count(station.station)) << station.station;
    const int inDoubt = static_cast<int>(std::count_if(
        figures.inDoubt.begin(), figures.inDoubt.end(),
        [&](const InDoubtFigures& doubt) { return doubt.station == station.station; }));
    EXPECT_EQ(inDoubt, station.inDoubt) << station.station;
  }
}

TEST_P(LineFiguresTest, MarkupInAStationsNameComesThroughAsText) {
  const std::string name = "<img src=x onerror=alert(1)>";
  line_->Add(2, "2026-12-14T10:00:00.000Z");
  line_->Unit(At(name, "<b>ttyUSB0</b>"), Day15("14:00:00.000"), Day15("14:00:10.000"),
              IdentityState::kInDoubt, "<script>alert(2)</script>");
  // A kind this program does not know (a newer writer's) is shown as its code.
  line_->Sql(
      "UPDATE events SET cause_kind = '<script>alert(3)</script>' WHERE cause_kind IS NOT "
      "NULL");
  const nlohmann::json json = JsonOf(Read());
  EXPECT_EQ(json["stations"][0]["station"], name);
  EXPECT_EQ(json["slots"][0]["port"], "<b>ttyUSB0</b>");
  EXPECT_EQ(json["causes"][0]["kind"], "<script>alert(3)</script>");
  EXPECT_EQ(json["causes"][0]["cause"], "<script>alert(3)</script>");
  EXPECT_EQ(json["in_doubt"][0]["station"], name);
  EXPECT_EQ(nlohmann::json::parse(json.dump()), json);
}

TEST_P(LineFiguresTest, TheJsonShape) {
  SeedShift();
  const nlohmann::json json = JsonOf(Read());
  EXPECT_EQ(json["as_of"], kNow);
  const nlohmann::json& a = json["stations"][0];
  EXPECT_EQ(a["station"], "st-a");
  EXPECT_EQ(a["units_last_ten_minutes"], 3);
  EXPECT_EQ(a["per_hour_last_ten_minutes"], 18.0);
  EXPECT_EQ(a["units_this_shift"], 6);
  EXPECT_TRUE(a["per_hour_this_shift"].is_number());
  EXPECT_EQ(a["first_pass_yield"], 0.25);
  EXPECT_EQ(a["top_cause"],
            (nlohmann::json{{"kind", "no-reply"}, {"cause", "no reply"}, {"count", 2}}));
  EXPECT_EQ(a["last_unit_at"], Day15("14:29:00.000"));
  EXPECT_EQ(a["stale"], false);
  const nlohmann::json& c = json["stations"][2];
  EXPECT_TRUE(c["first_pass_yield"].is_null());
  EXPECT_TRUE(c["top_cause"].is_null());
  EXPECT_TRUE(c["last_unit_at"].is_null());
  EXPECT_EQ(
      json["slots"][1],
      (nlohmann::json{{"station", "st-a"}, {"port", "ttyUSB1"}, {"units", 4}, {"failures", 3}}));
  EXPECT_EQ(json["pool"],
            (nlohmann::json{
                {"free", 18}, {"used_last_hour", 6}, {"runs_out_at", Day15("17:30:00.000")}}));
  EXPECT_EQ(json["in_doubt"][0], (nlohmann::json{{"identity", 7},
                                                 {"name", "BLE-1006"},
                                                 {"station", "st-b"},
                                                 {"port", "ttyACM0"},
                                                 {"since", Day15("12:00:30.000")},
                                                 {"age_seconds", 8970}}));
  EXPECT_EQ(json["last_day"].size(), 24U);
  EXPECT_EQ(json["last_day"][23],
            (nlohmann::json{
                {"hour_start", Day15("14:00:00.000")}, {"units", 6}, {"first_pass_yield", 0.25}}));
  EXPECT_TRUE(json["last_day"][0]["first_pass_yield"].is_number());
  EXPECT_TRUE(json["last_day"][1]["first_pass_yield"].is_null());
  EXPECT_EQ(json["causes"][0],
            (nlohmann::json{{"kind", "no-reply"}, {"cause", "no reply"}, {"count", 2}}));
}

// The read-only open: the page never changes the pool, whatever it is asked.
TEST_P(LineFiguresTest, ThePoolOpenedToReadRefusesEveryChange) {
  SeedShift();
  const std::vector<IdentityRecord> before = line_->Pool().Export();
  const std::unique_ptr<IdentityPool> reader = OpenPoolToRead(line_->Location());
  UnitValues values;
  values.name = "BLE-NEW";
  EXPECT_THROW(reader->Add({values}, "a test"), PoolRefused);
  EXPECT_THROW(reader->ClaimNext(At("st-z", "ttyUSB9"), NewClaimToken()), PoolRefused);
  EXPECT_THROW(reader->Resolve({7}, IdentityState::kFree, "a test"), PoolRefused);
  EXPECT_EQ(line_->Pool().Export().size(), before.size());
  EXPECT_EQ(line_->Pool().Status().counts, reader->Status().counts);
  // It reads the same figures.
  WatchSettings settings;
  settings.shiftStart = kShift;
  EXPECT_EQ(JsonOf(ReadLineFigures(*reader, settings, kNow)), JsonOf(Read()));
}

TEST_P(LineFiguresTest, ThePoolOpenedToReadWantsTheCurrentSchema) {
  line_->Sql("UPDATE pool_schema SET version = " + std::to_string(kPoolSchemaVersion - 1));
  EXPECT_THROW(OpenPoolToRead(line_->Location()), PoolRefused);
  line_->Sql("UPDATE pool_schema SET version = " + std::to_string(kPoolSchemaVersion));
  EXPECT_NO_THROW(OpenPoolToRead(line_->Location()));
}

// A pool as the last schema left it gains the figures' indexes from init, and only then opens.
TEST_P(LineFiguresTest, InitIndexesAPoolOfTheLastSchema) {
  const auto indexes = [&] {
    std::set<std::string> names;
    line_->Pool().Select(GetParam().indexNames, {},
                         [&](const PoolRow& row) { names.insert(row[0].value_or("")); });
    return names;
  };
  const std::set<std::string> made = indexes();
  for (const char* name :
       {"events_at", "events_identity_order", "events_station_at", "events_unit_identity",
        "events_unit_hour", "identities_state", "identities_free", "identities_station"}) {
    EXPECT_TRUE(made.count(name)) << name;
  }
  EXPECT_FALSE(made.count("events_identity")) << "a prefix of events_identity_order";

  line_->Add(3, "2026-12-14T10:00:00.000Z");
  line_->Sql(
      "DROP INDEX events_at; DROP INDEX events_identity_order; DROP INDEX events_station_at; "
      "DROP INDEX events_unit_identity; DROP INDEX events_unit_hour; "
      "DROP INDEX identities_state; CREATE INDEX events_identity ON events (identity_id); "
      "ALTER TABLE events DROP COLUMN first_unit; UPDATE pool_schema SET version = 2");
  EXPECT_THROW(line_->Pool().CheckSchema(), PoolRefused);
  EXPECT_EQ(line_->Pool().Init(), InitOutcome::kMigrated);
  EXPECT_NO_THROW(OpenPoolToRead(line_->Location()));
  EXPECT_EQ(indexes(), made);
  EXPECT_EQ(line_->Pool().Export().size(), 3U);
}

// A pool whose units were written before each unit said whether it was its identity's first:
// bringing it up to date works that out from the order the units were written, and the figures
// read after are those of a pool that said it all along (the retest that passed still lowers
// first-pass yield, per station and per hour).
TEST_P(LineFiguresTest, InitWorksOutWhichUnitsWereFirstInAPoolThatDidNotSay) {
  SeedShift();
  const nlohmann::json before = JsonOf(Read());
  line_->Sql(
      "DROP INDEX events_unit_hour; ALTER TABLE events DROP COLUMN first_unit; "
      "UPDATE pool_schema SET version = 3");
  EXPECT_THROW(OpenPoolToRead(line_->Location()), PoolRefused);
  EXPECT_EQ(line_->Pool().Init(), InitOutcome::kMigrated);
  EXPECT_EQ(JsonOf(Read()), before);
  EXPECT_LT(before["stations"][0]["first_pass_yield"].get<double>(), 1.0)
      << "the shift's figures hold no retest to tell a first unit from a later one";
}

TEST_P(LineFiguresTest, SelectBindsEachNumberedParameterByItsNumber) {
  line_->Add(3, "2026-12-14T10:00:00.000Z");  // BLE-1000 .. BLE-1002
  const auto names = [&](const std::string& sql, const std::vector<std::string>& parameters) {
    std::vector<std::string> found;
    line_->Pool().Select(sql, parameters,
                         [&](const PoolRow& row) { found.push_back(row[0].value_or("-")); });
    return found;
  };
  using Names = std::vector<std::string>;
  // $2 before $1 in the text: each still takes its own value.
  EXPECT_EQ(names("SELECT name FROM identities WHERE name >= $2 AND name < $1 ORDER BY id",
                  {"BLE-1002", "BLE-1001"}),
            Names{"BLE-1001"});
  // One parameter in two places, and each of two once.
  EXPECT_EQ(names("SELECT name FROM identities WHERE name >= $1 AND name <= $1", {"BLE-1001"}),
            Names{"BLE-1001"});
  EXPECT_EQ(names("SELECT name FROM identities WHERE name = $1 OR name = $2 ORDER BY id",
                  {"BLE-1002", "BLE-1000"}),
            (Names{"BLE-1000", "BLE-1002"}));
}

TEST_P(LineFiguresTest, SelectRefusesWhatItCannotRun) {
  line_->Add(1, "2026-12-14T10:00:00.000Z");
  const struct {
    const char* what;
    const char* sql;
    std::vector<std::string> parameters;
  } cases[] = {
      {"a parameter given but not used", "SELECT name FROM identities WHERE name = $1", {"a", "b"}},
      {"a parameter used but not given", "SELECT name FROM identities WHERE name = $2", {"a"}},
      {"no such table", "SELECT name FROM nowhere", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(line_->Pool().Select(c.sql, c.parameters, [](const PoolRow&) {}), PoolRefused)
        << c.what;
  }
  // The pool answers on afterwards.
  int rows = 0;
  line_->Pool().Select("SELECT name, mac FROM identities", {}, [&](const PoolRow& row) {
    ++rows;
    EXPECT_EQ(row[0], std::make_optional<std::string>("BLE-1000"));
    EXPECT_EQ(row[1], std::nullopt) << "NULL is none";
  });
  EXPECT_EQ(rows, 1);
}

std::vector<std::int64_t> EventIds(IdentityPool& pool, const std::string& from,
                                   const std::string& to) {
  std::vector<std::int64_t> ids;
  ForEachEventBetween(pool, from, to, [&](const PoolEvent& event) { ids.push_back(event.id); });
  return ids;
}

TEST_P(LineFiguresTest, TheEventsDownloadTakesItsRangeHalfOpen) {
  SeedShift();
  IdentityPool& pool = line_->Pool();
  const std::vector<PoolEvent> all = pool.Events();
  const auto within = [&](const std::string& from, const std::string& to) {
    std::vector<std::int64_t> ids;
    for (const PoolEvent& event : all) {
      if ((from.empty() || event.at >= from) && (to.empty() || event.at < to)) {
        ids.push_back(event.id);
      }
    }
    return ids;
  };
  const struct {
    std::string from, to;
  } cases[] = {
      {"", ""},
      {kShift, ""},
      {"", kShift},
      {kShift, Day15("14:00:00.000")},
      {Day15("14:00:00.000"), Day15("14:00:00.001")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EventIds(pool, c.from, c.to), within(c.from, c.to)) << c.from << " " << c.to;
  }
  // The unit that ended at the shift's first instant is in the range that starts there, and not
  // in the one that ends there.
  EXPECT_EQ(EventIds(pool, kShift, "2026-12-15T06:00:00.001Z").size(), 1U);
  EXPECT_TRUE(EventIds(pool, "2026-12-15T05:59:59.999Z", kShift).size() == 1U);
  EXPECT_TRUE(EventIds(pool, kShift, kShift).empty()) << "an empty range";
  // A bound without its milliseconds is the same instant.
  EXPECT_EQ(EventIds(pool, "2026-12-15T06:00:00Z", ""), EventIds(pool, kShift, ""));
  // Each event as the pool's own listing has it.
  std::vector<PoolEvent> streamed;
  ForEachEventBetween(pool, "", "", [&](const PoolEvent& event) { streamed.push_back(event); });
  ASSERT_EQ(streamed.size(), all.size());
  for (std::size_t at = 0; at < all.size(); ++at) {
    EXPECT_EQ(streamed[at].identity, all[at].identity);
    EXPECT_EQ(streamed[at].at, all[at].at);
    EXPECT_EQ(streamed[at].from, all[at].from);
    EXPECT_EQ(streamed[at].to, all[at].to);
    EXPECT_EQ(streamed[at].cause, all[at].cause);
    EXPECT_EQ(streamed[at].kind, all[at].kind);
    EXPECT_EQ(streamed[at].claimant.has_value(), all[at].claimant.has_value());
    if (streamed[at].claimant && all[at].claimant) {
      EXPECT_EQ(streamed[at].claimant->station, all[at].claimant->station);
      EXPECT_EQ(streamed[at].claimant->port, all[at].claimant->port);
      EXPECT_EQ(streamed[at].claimant->process, all[at].claimant->process);
    }
  }
  EXPECT_THROW(EventIds(pool, "yesterday", ""), std::invalid_argument);
}

TEST_P(LineFiguresTest, TheIdentitiesDownloadTakesThoseWhoseLastClaimBeganOrEndedInRange) {
  SeedShift();
  IdentityPool& pool = line_->Pool();
  const auto ids = [&](const std::string& from, const std::string& to) {
    std::vector<std::int64_t> found;
    ForEachIdentityBetween(
        pool, from, to, [&](const IdentityRecord& record) { found.push_back(record.identity.id); });
    return found;
  };
  using Ids = std::vector<std::int64_t>;
  // Every identity ever claimed, none of the free ones never claimed.
  EXPECT_EQ(ids("", ""), (Ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // id12 was claimed 05:59:30 and ended 06:00:00.000; id11 ended 05:59:59.999.
  EXPECT_EQ(ids("", kShift), (Ids{1, 2, 11, 12})) << "id12's claim began before";
  EXPECT_EQ(ids(kShift, "2026-12-15T12:00:00.000Z"), (Ids{12}));
  // id3's last claim (the retest) began 14:04 and ended 14:05; its first one is not its last.
  EXPECT_EQ(ids(Day15("14:00:00.000"), Day15("14:01:00.001")), Ids{});
  EXPECT_EQ(ids(Day15("14:04:30.000"), Day15("14:06:00.000")), (Ids{3}));
  EXPECT_EQ(ids(Day15("14:28:00.000"), Day15("14:28:00.001")), (Ids{9})) << "held, not ended";
  EXPECT_TRUE(ids(kNow, kNow).empty());
  std::vector<IdentityRecord> records;
  ForEachIdentityBetween(pool, Day15("14:28:00.000"), "",
                         [&](const IdentityRecord& record) { records.push_back(record); });
  // id5 ended 14:29, id9 is held since 14:28, id10 came after the figures' time.
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].identity.id, 5);
  EXPECT_EQ(records[0].finishedAt, Day15("14:29:00.000"));
  EXPECT_EQ(records[1].state, IdentityState::kClaimed);
  ASSERT_TRUE(records[1].claimant);
  EXPECT_EQ(records[1].claimant->station, "st-c");
  EXPECT_EQ(records[1].claimant->port, "COM3");
  EXPECT_EQ(records[1].claimedAt, Day15("14:28:00.000"));
  EXPECT_EQ(records[1].finishedAt, "");
  EXPECT_EQ(records[2].identity.values.name, std::make_optional<std::string>("BLE-1009"));
  EXPECT_EQ(records[2].state, IdentityState::kDone);
}

// How much the process's heap holds now (glibc's count of bytes in use).
std::size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// A download of many events passes each on as it is read: the heap never holds them all.
TEST_P(LineFiguresTest, DownloadsStreamWithoutHoldingTheWholeResult) {
  line_->Add(1, "2026-12-14T10:00:00.000Z");
  constexpr int kEvents = 100'000;
  const std::string cause(200, 'c');
  line_->Sql("WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(kEvents) +
             ") INSERT INTO events (identity_id, at, from_state, to_state, cause, station, port) "
             "SELECT 1, '2026-12-15T10:00:00.000Z', 'claimed', 'done', '" +
             cause + "', 'st-a', 'ttyUSB0' FROM n");
  const std::size_t before = HeapInUse();
  std::size_t most = before;
  int seen = 0;
  ForEachEventBetween(line_->Pool(), "2026-12-15T00:00:00.000Z", "", [&](const PoolEvent& event) {
    if (++seen % 500 == 0) most = std::max(most, HeapInUse());
    EXPECT_EQ(event.cause.size(), cause.size());
  });
  EXPECT_EQ(seen, kEvents);
  // The rows alone are over 20 MB; a few batches of them and the back end's cache are far less.
  EXPECT_LT(most - before, std::size_t{8} << 20) << "held " << (most - before) << " bytes";

  // A download stopped by its taker stops there, and the pool answers on.
  int taken = 0;
  struct Stop {};
  EXPECT_THROW(ForEachEventBetween(line_->Pool(), "", "",
                                   [&](const PoolEvent&) {
                                     ++taken;
                                     throw Stop{};
                                   }),
               Stop);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(line_->Pool().Status().counts.at(IdentityState::kFree), 1);
  EXPECT_EQ(EventIds(line_->Pool(), "", "2026-12-15T00:00:00.000Z").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, LineFiguresTest,
                         ::testing::Values(SqliteWatchBackEnd(), PostgresWatchBackEnd()),
                         [](const auto& info) { return info.param.pool.name; });

TEST(PoolToRead, AMissingSqliteFileIsRefusedAndNotMade) {
  const std::string missing = SqliteWatchBackEnd().pool.freshLocation();
  EXPECT_THROW(OpenPoolToRead(missing), PoolRefused);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A read-only session made again after the server restarts is read-only again.
TEST(PoolToRead, PostgresStaysReadOnlyAcrossAReconnection) {
  const std::string uri = PostgresServer::Shared().NewDatabase();
  OpenPool(uri, true)->Init();
  const std::unique_ptr<IdentityPool> reader = OpenPoolToRead(uri);
  PostgresServer::Shared().Restart();
  UnitValues values;
  values.name = "BLE-NEW";
  bool refused = false;
  for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
    try {
      reader->Add({values}, "a test");
      FAIL() << "added through a pool opened to read";
    } catch (const PoolUnavailable&) {  // the old connection is found gone first
    } catch (const PoolRefused&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(OpenPool(uri, false)->Export().size(), 0U);
}

TEST(UtcTimes, ReadAndWrittenAsThePoolWritesThem) {
  const struct {
    const char* text;
    const char* written;  // none: refused
  } cases[] = {
      {"2026-12-15T14:03:07.125Z", "2026-12-15T14:03:07.125Z"},
      {"2026-12-15T14:03:07Z", "2026-12-15T14:03:07.000Z"},
      {"2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z"},
      {"2026-02-29T00:00:00Z", nullptr},
      {"2026-12-15 14:03:07Z", nullptr},
      {"2026-12-15T24:00:00Z", nullptr},
      {"2026-12-15T14:03:07.12Z", nullptr},
      {"2026-12-15T14:03:07.125", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<UtcTime> time = ParseUtc(c.text);
    EXPECT_EQ(time.has_value(), c.written != nullptr) << c.text;
    if (time && c.written) {
      EXPECT_EQ(UtcText(*time), c.written) << c.text;
    }
  }
}

TEST(LineJson, TextsThatAreNotUtf8StillSerialise) {
  LineFigures figures;
  figures.asOf = kNow;
  StationFigures station;
  station.station = "st-\xB9\xA4";  // code page 936 bytes
  figures.stations.push_back(station);
  figures.causes.push_back({"failed", "ok \xE2\x9C\x93", 1});
  const nlohmann::json json = JsonOf(figures);
  std::string dumped;
  ASSERT_NO_THROW(dumped = json.dump());
  EXPECT_EQ(json["stations"][0]["station"], "st-\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(json["causes"][0]["cause"], "ok \xE2\x9C\x93") << "UTF-8 comes through as it is";
  EXPECT_TRUE(json["pool"]["runs_out_at"].is_null());
}

}  // namespace
