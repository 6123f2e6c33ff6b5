// The PostgreSQL pool against a real server, beyond the rules every back end shares
// (pool_rules_test.cpp): a server restart between two calls, a server that is away, the URI's
// password kept out of every message, the schema's own constraints.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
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

TEST_F(PostgresPoolTest, ARefusedAddNamesTheDuplicate) {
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

// A reclaim repeated after its answer was lost is the same claim; the log keeps who held an
// identity through every change, down to the operator's decision.
TEST_F(PostgresPoolTest, ARepeatedReclaimChangesNothingAndTheLogKeepsTheClaimant) {
  const auto ids = pool_->Add(NamedRange(1), "added");
  ASSERT_TRUE(pool_->ClaimNext(Station("st-01"), "t1"));
  pool_->Finish("t1", IdentityState::kInDoubt, "no reply", CauseKind::kNoReply);
  const Claim retried = pool_->Reclaim(ids[0], Station("st-01", "ttyUSB1"), "t2", "retry");
  EXPECT_EQ(retried.claimant.port, "ttyUSB1");
  const int events = EventsOf(ids[0]);
  const Claim repeated = pool_->Reclaim(ids[0], Station("st-01", "ttyUSB1"), "t2", "retry");
  EXPECT_EQ(repeated.token, "t2");
  EXPECT_EQ(repeated.claimedAt, retried.claimedAt);
  EXPECT_EQ(EventsOf(ids[0]), events);
  EXPECT_THROW(pool_->Finish("t1", IdentityState::kDone, "the old claim", std::nullopt),
               PoolRefused);

  pool_->Finish("t2", IdentityState::kInDoubt, "no reply", CauseKind::kNoReply);
  pool_->Resolve({ids[0], ids[0]}, IdentityState::kRetired, "operator");
  const auto log = pool_->Events();
  ASSERT_EQ(log.size(), 6u);  // added, claimed, in doubt, claimed again, in doubt, retired
  EXPECT_FALSE(log[0].from);
  EXPECT_FALSE(log[0].claimant);
  EXPECT_EQ(log[3].from, IdentityState::kInDoubt);
  EXPECT_EQ(log[3].cause, "retry");
  EXPECT_EQ(log[5].from, IdentityState::kInDoubt);
  EXPECT_EQ(log[5].to, IdentityState::kRetired);
  EXPECT_EQ(log[5].cause, "operator");
  ASSERT_TRUE(log[5].claimant);
  EXPECT_EQ(log[5].claimant->station, "st-01");
  EXPECT_EQ(log[5].claimant->port, "ttyUSB1");
  EXPECT_EQ(log[5].claimant->adapterSerial, "A10K1234");
}

TEST_F(PostgresPoolTest, ARefusedResolveNamesTheIdentityNotInDoubt) {
  const auto ids = pool_->Add(NamedRange(3), "added");
  for (const auto& [token, to] :
       {std::pair{"t1", IdentityState::kInDoubt}, std::pair{"t2", IdentityState::kDone}}) {
    ASSERT_TRUE(pool_->ClaimNext(Station("st-01"), token));
    pool_->Finish(token, to, "a test", std::nullopt);
  }
  const struct {
    std::vector<std::int64_t> ids;
    std::string named;
  } cases[] = {
      {{ids[0], ids[1]}, "identity " + std::to_string(ids[1]) + " is done, not in doubt"},
      {{ids[2], ids[0]}, "identity " + std::to_string(ids[2]) + " is free, not in doubt"},
      {{ids[0], 999999}, "identity 999999 is not in the pool"},
  };
  for (const auto& c : cases) {
    try {
      pool_->Resolve(c.ids, IdentityState::kFree, "operator");
      ADD_FAILURE() << c.named << ": resolved";
    } catch (const PoolRefused& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(c.named), std::string::npos) << refusal.what();
    }
    EXPECT_EQ(pool_->Export()[0].state, IdentityState::kInDoubt) << c.named;
  }
}

// The server goes away between two calls: the next call says the pool is away, the one after
// reconnects and works, and a change repeated after the loss is applied once.
TEST_F(PostgresPoolTest, AServerRestartIsOnePauseAndNothingTwice) {
  const auto ids = pool_->Add(NamedRange(2), "added");
  const auto claim = pool_->ClaimNext(Station("st-01"), "t1");
  ASSERT_TRUE(claim);

  PostgresServer::Shared().Restart();
  try {
    pool_->Finish("t1", IdentityState::kDone, "configured", std::nullopt);
    FAIL() << "a call on a lost connection succeeded";
  } catch (const PoolUnavailable& away) {
    EXPECT_NE(std::string(away.what()).find(uri_), std::string::npos) << away.what();
  }
  pool_->Finish("t1", IdentityState::kDone, "configured", std::nullopt);
  pool_->Finish("t1", IdentityState::kDone, "configured",
                std::nullopt);  // the caller's retry, once more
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

// A URI libpq cannot read is refused, and its message does not quote the password either.
TEST(PostgresPoolServer, AnUnreadableUriIsRefusedWithoutItsPassword) {
  for (const std::string uri : {"postgresql://someone:pa%zzword@/pool?host=/nowhere",
                                "postgresql://someone@/pool?host=/nowhere&password=pa%zzword"}) {
    try {
      OpenPool(uri, false);
      ADD_FAILURE() << "an unreadable URI was used";
    } catch (const PoolRefused& refusal) {
      EXPECT_EQ(std::string(refusal.what()).find("zzword"), std::string::npos) << refusal.what();
      EXPECT_NE(std::string(refusal.what()).find("postgresql://someone@/pool"), std::string::npos)
          << refusal.what();
    }
  }
}

// Every spelling libpq takes as a password, in a URI to a port where no server listens (or one
// libpq cannot read): the pool's message names the pool without it.
TEST(PostgresPoolMessages, NoSpellingOfAPasswordIsShown) {
  struct Case {
    std::string uri;
    std::string shown;  // the pool as the message names it
    bool readable;
  };
  const std::vector<Case> cases = {
      {"postgresql://u@127.0.0.1:1/db?pass%77ord=topsecret", "postgresql://u@127.0.0.1:1/db", true},
      {"postgresql://u@127.0.0.1:1/db?%70assword=topsecret", "postgresql://u@127.0.0.1:1/db", true},
      {"postgresql://u@127.0.0.1:1/db?passw%6Frd=topsecret&connect_timeout=5",
       "postgresql://u@127.0.0.1:1/db?connect_timeout=5", true},
      {"postgresql://u@127.0.0.1:1/db?password=top%73ecret", "postgresql://u@127.0.0.1:1/db", true},
      {"postgres://u:top%73ecret@127.0.0.1:1/db", "postgres://u@127.0.0.1:1/db", true},
      {"postgresql://u:top?secret@127.0.0.1:1/db", "postgresql://u@127.0.0.1:1/db", true},
      {"postgresql://u@127.0.0.1:1/db?sslpassword=topsecret", "postgresql://u@127.0.0.1:1/db",
       true},
      {"postgresql://u:topsecret@[::1/db", "postgresql://u@[::1/db", false},
      {"postgresql://u@127.0.0.1:1/db?pass%77ord=top%zzsecret", "postgresql://u@127.0.0.1:1/db",
       false},
      {"postgresql://u@127.0.0.1:1/db?nope=1&password=topsecret", "postgresql://u@127.0.0.1:1/db",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    std::string message;
    try {
      OpenPool(c.uri, false);
      ADD_FAILURE() << "a pool was opened";
    } catch (const PoolUnavailable& away) {
      EXPECT_TRUE(c.readable) << away.what();
      message = away.what();
    } catch (const PoolRefused& refused) {
      EXPECT_FALSE(c.readable) << refused.what();
      message = refused.what();
    }
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    EXPECT_NE(message.find(c.shown + (c.readable ? ": " : " is not")), std::string::npos)
        << message;
  }
}

// Two stations running init on one new database at once: one makes the schema, the other finds
// it made.
TEST(PostgresPoolSchema, InitsRacingMakeTheSchemaOnce) {
  for (int round = 0; round < 5; ++round) {
    const std::string uri = PostgresServer::Shared().NewDatabase();
    auto first = OpenPool(uri, false);
    auto second = OpenPool(uri, false);
    std::vector<std::string> outcomes(2);
    std::vector<std::thread> inits;
    for (auto [pool, outcome] :
         {std::pair{first.get(), &outcomes[0]}, std::pair{second.get(), &outcomes[1]}}) {
      inits.emplace_back([pool, outcome] {
        try {
          *outcome = pool->Init() == InitOutcome::kCreated ? "created" : "up to date";
        } catch (const std::exception& error) {
          *outcome = error.what();
        }
      });
    }
    for (auto& init : inits) init.join();
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"created", "up to date"}));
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
