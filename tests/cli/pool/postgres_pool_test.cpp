// The PostgreSQL pool against a real server: what only a server shows (connections racing for
// claims, a server restart between two calls, the schema check on a database that is not a
// pool) besides the rules themselves.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/pool/identity_pool.h"
#include "cli/pool/pool_keys.h"
#include "tests/support/postgres_server.h"

namespace {

UnitValues Named(const std::string& name) {
  UnitValues values;
  values.name = name;
  return values;
}

std::vector<UnitValues> NamedRange(int count) {
  std::vector<UnitValues> identities;
  for (int index = 1; index <= count; ++index)
    identities.push_back(Named("BLE-" + std::to_string(index)));
  return identities;
}

Claimant Station(const std::string& station, const std::string& port = "ttyUSB0") {
  return Claimant{station, port, "A10K1234", 4242};
}

// Runs SQL on the database directly, as a faulty writer or an older program would.
void Execute(const std::string& uri, const std::string& sql) {
  PGconn* connection = PQconnectdb(uri.c_str());
  ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
  PGresult* result = PQexec(connection, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      << sql << ": " << PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(connection);
}

class PostgresPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uri_ = PostgresServer::Shared().NewDatabase();
    pool_ = OpenPool(uri_, false);
    ASSERT_EQ(pool_->Init(), InitOutcome::kCreated);
    pool_->CheckSchema();
  }

  int EventsOf(std::int64_t identity) {
    const auto events = pool_->Events();
    return static_cast<int>(std::count_if(
        events.begin(), events.end(), [&](const PoolEvent& e) { return e.identity == identity; }));
  }

  std::string uri_;
  std::unique_ptr<IdentityPool> pool_;
};

TEST_F(PostgresPoolTest, ClaimsTheLowestFreeIdentityAndARepeatedTokenGetsTheSameClaim) {
  const auto ids = pool_->Add(NamedRange(3), "added");
  ASSERT_EQ(ids.size(), 3u);
  const auto first = pool_->ClaimNext(Station("st-01"), "token-a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->identity.id, ids[0]);
  EXPECT_EQ(first->identity.values.name, "BLE-1");
  EXPECT_FALSE(first->identity.values.mac);
  EXPECT_EQ(first->claimant.adapterSerial, "A10K1234");
  EXPECT_EQ(first->claimant.process, 4242);

  const auto again = pool_->ClaimNext(Station("st-01"), "token-a");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->identity.id, ids[0]);
  EXPECT_EQ(again->claimedAt, first->claimedAt);
  EXPECT_EQ(pool_->Status().counts[IdentityState::kClaimed], 1);
  EXPECT_EQ(EventsOf(ids[0]), 2);  // added, claimed: the repeat changed nothing

  pool_->Finish("token-a", IdentityState::kDone, "configured");
  pool_->Finish("token-a", IdentityState::kDone, "configured");  // repeated: nothing
  EXPECT_EQ(EventsOf(ids[0]), 3);
  EXPECT_THROW(pool_->Finish("token-a", IdentityState::kInDoubt, "late"), PoolRefused);
  EXPECT_THROW(pool_->Finish("no-such-token", IdentityState::kDone, "x"), PoolRefused);

  ASSERT_TRUE(pool_->ClaimNext(Station("st-01"), "token-b"));
  ASSERT_TRUE(pool_->ClaimNext(Station("st-01"), "token-c"));
  EXPECT_FALSE(pool_->ClaimNext(Station("st-01"), "token-d"));  // nothing free
}

TEST_F(PostgresPoolTest, AddIsAllOrNoneAndNamesTheDuplicate) {
  UnitValues withMac = Named("BLE-1");
  withMac.mac = "C0:22:33:44:00:01";
  pool_->Add({withMac}, "added");

  UnitValues sameMac = Named("BLE-2");
  sameMac.mac = "c0223344:00:01";  // the same digits written otherwise
  try {
    pool_->Add({Named("BLE-3"), sameMac}, "added");
    FAIL() << "a MAC the pool holds was added again";
  } catch (const PoolRefused& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("MAC c0223344:00:01"), std::string::npos)
        << refusal.what();
  }
  try {
    pool_->Add({Named("BLE-4"), Named("BLE-4")}, "added");
    FAIL() << "a name given twice was added";
  } catch (const PoolRefused& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("name BLE-4"), std::string::npos) << refusal.what();
  }
  EXPECT_EQ(pool_->Export().size(), 1u);  // BLE-3 went with the refused call
}

TEST_F(PostgresPoolTest, InDoubtIsReclaimedOnlyByItsStationAndResolvedAllOrNone) {
  const auto ids = pool_->Add(NamedRange(2), "added");
  const auto claim = pool_->ClaimNext(Station("st-01"), "t1");
  ASSERT_TRUE(claim);
  pool_->Finish("t1", IdentityState::kInDoubt, "no reply");
  EXPECT_THROW(pool_->Reclaim(ids[0], Station("st-02"), "t2", "retry"), PoolRefused);
  EXPECT_THROW(pool_->Reclaim(ids[1], Station("st-01"), "t2", "retry"), PoolRefused);  // free

  const Claim retried = pool_->Reclaim(ids[0], Station("st-01", "ttyUSB1"), "t2", "retry");
  EXPECT_EQ(retried.identity.id, ids[0]);
  EXPECT_EQ(retried.claimant.port, "ttyUSB1");
  // The same call after its answer was lost: the same claim, no new event.
  const int events = EventsOf(ids[0]);
  EXPECT_EQ(pool_->Reclaim(ids[0], Station("st-01", "ttyUSB1"), "t2", "retry").token, "t2");
  EXPECT_EQ(EventsOf(ids[0]), events);
  EXPECT_THROW(pool_->Finish("t1", IdentityState::kDone, "stale"), PoolRefused);

  pool_->Finish("t2", IdentityState::kInDoubt, "no reply");
  EXPECT_THROW(pool_->Resolve({ids[0], ids[1]}, IdentityState::kRetired, "operator"), PoolRefused);
  EXPECT_EQ(pool_->Export()[0].state, IdentityState::kInDoubt);
  pool_->Resolve({ids[0]}, IdentityState::kRetired, "operator");
  const auto records = pool_->Export();
  EXPECT_EQ(records[0].state, IdentityState::kRetired);
  ASSERT_TRUE(records[0].claimant);
  EXPECT_EQ(records[0].claimant->station, "st-01");
  EXPECT_FALSE(records[1].claimant);

  const auto log = pool_->Events();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().from, IdentityState::kInDoubt);
  EXPECT_EQ(log.back().to, IdentityState::kRetired);
  EXPECT_EQ(log.back().cause, "operator");
}

TEST_F(PostgresPoolTest, ARestartedStationFindsItsClaimsAndResumesThem) {
  pool_->Add(NamedRange(3), "added");
  ASSERT_TRUE(pool_->ClaimNext(Station("st-01", "ttyUSB0"), "a"));
  ASSERT_TRUE(pool_->ClaimNext(Station("st-02", "ttyUSB0"), "b"));
  ASSERT_TRUE(pool_->ClaimNext(Station("st-01", "ttyUSB1"), "c"));
  const auto held = pool_->ClaimsOf("st-01");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].token, "a");
  EXPECT_EQ(held[1].token, "c");
  const Claim resumed = pool_->Reclaim(held[0].identity.id, Station("st-01"), "a2", "resume");
  EXPECT_EQ(resumed.token, "a2");
  EXPECT_THROW(pool_->Finish("a", IdentityState::kDone, "old claim"), PoolRefused);
  pool_->Finish("a2", IdentityState::kDone, "configured");
  const PoolStatus status = pool_->Status();
  EXPECT_EQ(status.counts.at(IdentityState::kDone), 1);
  EXPECT_EQ(status.counts.at(IdentityState::kClaimed), 2);
  EXPECT_EQ(status.counts.at(IdentityState::kRetired), 0);
  ASSERT_EQ(status.stations.size(), 2u);
  EXPECT_EQ(status.stations[0].station, "st-01");
  EXPECT_EQ(status.stations[0].done, 1);
  EXPECT_EQ(status.stations[0].claimed, 1);
  EXPECT_FALSE(status.stations[0].firstDone.empty());
}

// Several connections claim at once: each identity goes to one of them, none is lost, and the
// losers of a race move on to the next free identity instead of waiting.
TEST_F(PostgresPoolTest, ConnectionsRacingForClaimsNeverShareAnIdentity) {
  constexpr int kIdentities = 400;
  constexpr int kConnections = 4;
  pool_->Add(NamedRange(kIdentities), "added");
  std::vector<std::vector<std::int64_t>> got(kConnections);
  std::vector<std::string> failures(kConnections);
  std::vector<std::thread> threads;
  for (int index = 0; index < kConnections; ++index) {
    threads.emplace_back([&, index] {
      try {
        auto pool = OpenPool(uri_, false);
        const Claimant claimant = Station("st-" + std::to_string(index));
        while (const auto claim = pool->ClaimNext(claimant, NewClaimToken())) {
          got[index].push_back(claim->identity.id);
          pool->Finish(claim->token, IdentityState::kDone, "configured");
        }
      } catch (const std::exception& error) {
        failures[index] = error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> all;
  std::size_t total = 0;
  for (int index = 0; index < kConnections; ++index) {
    EXPECT_EQ(failures[index], "");
    total += got[index].size();
    all.insert(got[index].begin(), got[index].end());
    EXPECT_TRUE(std::is_sorted(got[index].begin(), got[index].end()));
  }
  EXPECT_EQ(total, static_cast<std::size_t>(kIdentities));
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kIdentities));
  EXPECT_EQ(pool_->Status().counts[IdentityState::kDone], kIdentities);
  EXPECT_EQ(pool_->Events().size(), static_cast<std::size_t>(3 * kIdentities));
}

// The server goes away between two calls: the next call says the pool is away, the one after
// reconnects and works, and a change repeated after the loss is applied once.
TEST_F(PostgresPoolTest, AServerRestartIsOnePauseAndNothingTwice) {
  const auto ids = pool_->Add(NamedRange(2), "added");
  const auto claim = pool_->ClaimNext(Station("st-01"), "t1");
  ASSERT_TRUE(claim);

  PostgresServer::Shared().Restart();
  try {
    pool_->Finish("t1", IdentityState::kDone, "configured");
    FAIL() << "a call on a lost connection succeeded";
  } catch (const PoolUnavailable& away) {
    EXPECT_NE(std::string(away.what()).find(uri_), std::string::npos) << away.what();
  }
  pool_->Finish("t1", IdentityState::kDone, "configured");
  pool_->Finish("t1", IdentityState::kDone, "configured");  // the caller's retry, once more
  EXPECT_EQ(EventsOf(ids[0]), 3);

  // A claim whose answer was lost is the same claim when asked again under its token.
  const auto second = pool_->ClaimNext(Station("st-01"), "t2");
  ASSERT_TRUE(second);
  PostgresServer::Shared().Restart();
  EXPECT_THROW(pool_->ClaimNext(Station("st-01"), "t2"), PoolUnavailable);
  const auto repeated = pool_->ClaimNext(Station("st-01"), "t2");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->identity.id, second->identity.id);
  EXPECT_EQ(pool_->Status().counts[IdentityState::kClaimed], 1);
  EXPECT_EQ(pool_->Status().counts[IdentityState::kFree], 0);
}

TEST(PostgresPoolServer, AStoppedServerIsAwayAndThePasswordIsNeverShown) {
  PostgresServer& server = PostgresServer::Shared();
  const std::string uri = server.NewDatabase();
  server.Stop();
  const std::string withPassword =
      "postgresql://bleconf_test:s3cret-word@/" + uri.substr(uri.find("@/") + 2);
  try {
    OpenPool(withPassword, false);
    ADD_FAILURE() << "a stopped server was reached";
  } catch (const PoolUnavailable& away) {
    EXPECT_EQ(std::string(away.what()).find("s3cret-word"), std::string::npos) << away.what();
    EXPECT_NE(std::string(away.what()).find("postgresql://bleconf_test@/"), std::string::npos)
        << away.what();
  }
  server.Start();
  const auto pool = OpenPool(withPassword + "&password=other-s3cret", false);
  try {
    pool->CheckSchema();
    ADD_FAILURE() << "an empty database passed as a pool";
  } catch (const PoolRefused& refusal) {
    const std::string text = refusal.what();
    EXPECT_NE(text.find("is not a bleconf identity pool: bleconf-cli pool init makes one"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

TEST(PostgresPoolSchema, InitMigratesOnceAndANewerPoolIsRefused) {
  const std::string uri = PostgresServer::Shared().NewDatabase();
  auto pool = OpenPool(uri, false);
  EXPECT_EQ(pool->Init(), InitOutcome::kCreated);
  EXPECT_EQ(pool->Init(), InitOutcome::kUpToDate);

  Execute(uri, "UPDATE pool_schema SET version = " + std::to_string(kPoolSchemaVersion + 1));
  try {
    pool->CheckSchema();
    ADD_FAILURE() << "a newer pool passed";
  } catch (const PoolRefused& refusal) {
    EXPECT_NE(
        std::string(refusal.what())
            .find("made by a newer bleconf-cli (schema " + std::to_string(kPoolSchemaVersion + 1) +
                  ", this one knows " + std::to_string(kPoolSchemaVersion) + ")"),
        std::string::npos)
        << refusal.what();
  }
  EXPECT_THROW(pool->Init(), PoolRefused);

  Execute(uri, "UPDATE pool_schema SET version = 0");
  try {
    pool->CheckSchema();
    ADD_FAILURE() << "an older pool passed";
  } catch (const PoolRefused& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("bleconf-cli pool init"), std::string::npos)
        << refusal.what();
  }
}

// The constraints hold even against a writer that skips the program's checks.
TEST(PostgresPoolSchema, TheSchemaItselfRefusesADuplicateKeyAndAnUnknownState) {
  const std::string uri = PostgresServer::Shared().NewDatabase();
  OpenPool(uri, false)->Init();
  Execute(uri,
          "INSERT INTO identities (name, mac_key, state) VALUES ('a', 'C02233440001', 'free')");
  for (const std::string sql : {
           "INSERT INTO identities (name, state) VALUES ('a', 'free')",
           "INSERT INTO identities (name, mac_key, state) VALUES ('b', 'C02233440001', 'free')",
           "INSERT INTO identities (name, state) VALUES ('c', 'lost')",
       }) {
    PGconn* connection = PQconnectdb(uri.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_FATAL_ERROR) << sql;
    PQclear(result);
    PQfinish(connection);
  }
}

}  // namespace
