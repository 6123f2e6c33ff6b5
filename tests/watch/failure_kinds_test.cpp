// Failures counted by their kind: units that failed alike are one cause on the line's page
// however much their texts differ (each names its own line and values), a pool of the schema
// before kinds is given them by `pool init` from its texts, and the downloads carry them. The
// units end through the batch's own pool source, so their texts are the ones it writes. The same
// cases on SQLite and on a throw-away PostgreSQL server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/export_rows.h"
#include "station/batch/pool_source.h"
#include "station/identity/utc_time.h"
#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
#include "station/watch/line_figures.h"
#include "station/wire/event_output.h"
#include "tests/watch/watch_back_ends.h"

namespace {

using nlohmann::json;

class FailureKindsTest : public ::testing::TestWithParam<WatchBackEnd> {
 protected:
  void SetUp() override {
    location_ = GetParam().pool.freshLocation();
    pool_ = OpenPool(location_, true);
    pool_->Init();
    progress_ = std::tmpfile();
    ASSERT_NE(progress_, nullptr);
    const auto startsAt = ParseUtc(UtcNow());
    ASSERT_TRUE(startsAt);
    settings_.shiftStart = UtcText(*startsAt - std::chrono::hours(1));
  }
  void TearDown() override {
    if (progress_ != nullptr) std::fclose(progress_);
  }

  void Sql(const std::string& sql) { GetParam().pool.runSql(location_, sql); }

  // Identities BLE-0 ... with MACs C0:00:00:00:00:00 ...
  void AddIdentities(int count) {
    std::vector<UnitValues> identities;
    for (int i = 0; i < count; ++i) {
      UnitValues values;
      values.name = "BLE-" + std::to_string(i);
      char mac[18];
      std::snprintf(mac, sizeof mac, "C0:00:00:00:00:%02X", i);
      values.mac = mac;
      identities.push_back(values);
    }
    pool_->Add(identities, "added by a test");
  }

  // The figures as the page reads them, a second from now.
  json Figures() {
    const auto now = ParseUtc(UtcNow());
    return JsonOf(ReadLineFigures(*pool_, settings_, UtcText(*now + std::chrono::seconds(1))));
  }

  // The kind stored on each event, by event id (empty for none).
  std::map<std::int64_t, std::string> Kinds() {
    std::map<std::int64_t, std::string> kinds;
    pool_->Select("SELECT id, cause_kind FROM events ORDER BY id", {}, [&](const PoolRow& row) {
      kinds[std::stoll(row[0].value_or("0"))] = row[1].value_or("");
    });
    return kinds;
  }

  std::string location_;
  std::unique_ptr<IdentityPool> pool_;
  std::FILE* progress_ = nullptr;
  WatchSettings settings_;
};

// How one unit ends at the pool source: the result the unit job gives, or the port not opening.
struct Ending {
  ExitCode code;
  bool sent;
  std::string failure;  // the unit runner's text; empty: the port did not open
  std::string kind;     // what the failure is counted under; empty: it passed
};

UnitResult ResultOf(const Ending& ending) {
  UnitResult result;
  result.code = ending.code;
  result.opened = true;
  result.sent = ending.sent;
  result.failure = ending.failure;
  return result;
}

// Runs each ending as one unit of a batch on ttyUSB0 of station st-01.
void RunUnits(std::unique_ptr<IdentityPool> pool, std::FILE* progress,
              const std::vector<Ending>& endings) {
  PoolSource source(std::move(pool), "st-01", false, {}, PrintedTo(progress));
  const ResolvedPort port{"ttyUSB0", "/dev/ttyUSB0", "A10K"};
  for (const Ending& ending : endings) {
    std::optional<BatchUnit> unit = source.Next(port);
    ASSERT_TRUE(unit) << "the pool ran out";
    if (ending.failure.empty() && ending.code == ExitCode::kOpenFailed) {
      source.NotStarted(port, std::move(*unit));
    } else {
      source.Finished(*unit, ResultOf(ending));
    }
  }
  EXPECT_EQ(source.Close(), ExitCode::kDone);
}

// A module that answers ERROR to its MAC line, five units: each failure's text names its own MAC
// line, and all five are one cause.
TEST_P(FailureKindsTest, UnitsThatFailAlikeAreOneCauseWhateverTheirTexts) {
  AddIdentities(5);
  std::vector<Ending> endings;
  for (int i = 0; i < 5; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "unexpected reply to AT+MACC000000000%02X: ERROR", i);
    endings.push_back({ExitCode::kUnexpectedReply, true, line, "unexpected-reply"});
  }
  RunUnits(OpenPool(location_, false), progress_, endings);

  const json figures = Figures();
  EXPECT_EQ(figures["causes"],
            json::parse(R"([{"kind": "unexpected-reply", "cause": "unexpected reply",
                             "count": 5}])"));
  ASSERT_EQ(figures["stations"].size(), 1U);
  EXPECT_EQ(figures["stations"][0]["top_cause"],
            json::parse(R"({"kind": "unexpected-reply", "cause": "unexpected reply",
                            "count": 5})"));
  EXPECT_EQ(figures["slots"][0]["failures"], 5);
}

// Every way the batch ends a unit, as it writes it.
const std::vector<Ending> kEveryEnding = {
    {ExitCode::kDone, true, "", ""},
    {ExitCode::kNoReply, true, "no reply to AT+NAMEBLE-1", "no-reply"},
    {ExitCode::kUnexpectedReply, true, "unexpected reply: a second reply to AT+NAMEBLE-2: OK",
     "unexpected-reply"},
    {ExitCode::kUnexpectedReply, true, "unexpected reply after the reply to AT+RESET: OK",
     "unexpected-reply"},
    {ExitCode::kPortLost, true, "port lost after AT+NAMEBLE-4: Input/output error", "port-lost"},
    {ExitCode::kPortLost, true, "cannot send AT+NAMEBLE-5: Broken pipe", "port-lost"},
    {ExitCode::kPortLost, false, "port lost before AT+NAMEBLE-6", "port-lost"},
    {ExitCode::kNeverQuiet, false,
     "the module does not stop sending (never 50 ms quiet within --reply-timeout); nothing was "
     "sent",
     "never-quiet"},
    {ExitCode::kNeverQuiet, true,
     "the reply to AT+NAMEBLE-8 does not end (no line break, never 50 ms quiet) within "
     "--reply-timeout",
     "never-quiet"},
    {ExitCode::kOpenFailed, false, "", "open-failed"},
    {ExitCode::kFailed, true, "the report cannot be written: No space left on device", "failed"},
};

TEST_P(FailureKindsTest, EachFailureIsStoredWithItsKindAndItsText) {
  AddIdentities(static_cast<int>(kEveryEnding.size()));
  RunUnits(OpenPool(location_, false), progress_, kEveryEnding);
  std::vector<std::string> kinds;
  std::vector<std::string> texts;
  for (const PoolEvent& event : pool_->Events()) {
    if (event.from != IdentityState::kClaimed) continue;
    kinds.push_back(event.kind);
    texts.push_back(event.cause);
  }
  ASSERT_EQ(kinds.size(), kEveryEnding.size());
  for (std::size_t i = 0; i < kEveryEnding.size(); ++i) {
    EXPECT_EQ(kinds[i], kEveryEnding[i].kind) << texts[i];
    if (!kEveryEnding[i].failure.empty()) {
      EXPECT_NE(texts[i].find(kEveryEnding[i].failure), std::string::npos)
          << "the text stays the detail: " << texts[i];
    }
  }
}

// A pool of schema 4 holds failures by their texts alone: `pool init` gives each the kind its
// text shows, the one the batch would store, and the figures count them by it.
TEST_P(FailureKindsTest, InitGivesTheFailuresOfAPoolOfTheLastSchemaTheirKinds) {
  AddIdentities(static_cast<int>(kEveryEnding.size()) + 3);
  RunUnits(OpenPool(location_, false), progress_, kEveryEnding);
  // The other ends of a claim the pool holds: a station started again, a stopped station's
  // claim put in doubt by the operator, a value that cannot be sent.
  const auto end = [&](const std::string& cause, CauseKind kind) {
    const std::string token = NewClaimToken();
    pool_->ClaimNext({"st-02", "ttyUSB1", "B20K", 4002}, token);
    pool_->Finish(token, IdentityState::kInDoubt, cause, kind);
  };
  end("the station started again: a line may have reached the module",
      CauseKind::kStationRestarted);
  end("station st-02 is not running: put in doubt by the operator", CauseKind::kStationStopped);
  end("its values cannot be sent: the name is longer than 20 bytes", CauseKind::kValuesRefused);
  const std::map<std::int64_t, std::string> stored = Kinds();
  const json before = Figures();
  ASSERT_EQ(before["causes"].size(), 9U) << before.dump();

  // The pool as schema 4 left it: no kinds, the index of units by the hour holding the text.
  Sql("DROP INDEX events_unit_hour");
  Sql("ALTER TABLE events DROP COLUMN cause_kind");
  Sql("CREATE INDEX events_unit_hour ON events (substr(at, 1, 13), station, port, to_state, "
      "cause, first_unit, at) WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', "
      "'free')");
  Sql("UPDATE pool_schema SET version = 4");
  pool_ = OpenPool(location_, false);
  EXPECT_THROW(pool_->CheckSchema(), PoolRefused);
  EXPECT_EQ(pool_->Init(), InitOutcome::kMigrated);
  EXPECT_NO_THROW(pool_->CheckSchema());

  EXPECT_EQ(Kinds(), stored);
  EXPECT_EQ(Figures()["causes"], before["causes"]);
}

// The events' download carries each failure's kind beside its text.
TEST_P(FailureKindsTest, TheEventsDownloadCarriesTheKind) {
  AddIdentities(2);
  RunUnits(OpenPool(location_, false), progress_,
           {{ExitCode::kNoReply, true, "no reply to AT+MACC00000000000", "no-reply"},
            {ExitCode::kDone, true, "", ""}});
  std::vector<json> rows;
  ForEachEventBetween(*pool_, "", "",
                      [&](const PoolEvent& event) { rows.push_back(EventRow(event)); });
  ASSERT_EQ(rows.size(), 6U);  // two added, two claims, two ends
  EXPECT_EQ(rows[3]["cause_kind"], "no-reply");
  EXPECT_EQ(rows[3]["cause"],
            "the unit failed after a line was sent: no reply to AT+MACC00000000000");
  EXPECT_TRUE(rows[5]["cause_kind"].is_null()) << "a unit that passed has no kind of failure";
  EXPECT_TRUE(rows[0]["cause_kind"].is_null());
  EXPECT_EQ(CsvLine(rows[3], EventColumns()).substr(CsvLine(rows[3], EventColumns()).rfind(',')),
            ",no-reply");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, FailureKindsTest,
                         ::testing::Values(SqliteWatchBackEnd(), PostgresWatchBackEnd()),
                         [](const auto& info) { return info.param.pool.name; });

}  // namespace
