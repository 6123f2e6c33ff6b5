// The pool's rules, through the one interface, on every back end: the same suite runs once
// per back end (pool_back_ends.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
#include "tests/cli/identity_spellings.h"
#include "tests/cli/pool/pool_audit.h"
#include "tests/cli/pool/pool_back_ends.h"

namespace {

// Sets both fields even when an argument is empty, so "" stands for an empty MAC and not for a
// missing one. A test that wants no MAC has to reset the field afterwards, as the racing test
// does.
UnitValues Named(const std::string& name, const std::string& mac) {
  UnitValues values;
  values.name = name;
  values.mac = mac;
  return values;
}

// Keeps major and minor as the text given, so spellings such as 7 and 007 reach the pool unchanged
// and it is the pool that has to see they are equal.
UnitValues Beacon(const std::string& uuid, const std::string& major, const std::string& minor) {
  UnitValues values;
  values.uuid = uuid;
  values.major = major;
  values.minor = minor;
  return values;
}

// The fields are station, port, adapter serial and process. The two claimants differ in all four,
// so a claim credited to the wrong one shows whichever field a test looks at.
const Claimant kStation1{"st-01", "ttyUSB0", "A10K", 4001};
const Claimant kStation2{"st-02", "ttyUSB1", "B20K", 4002};

// Gives each test a pool of its own at a fresh location, already initialised and open as pool_.
// The location is kept as well, so a test can open further connections to the same pool or change
// it with SQL behind pool_.
class PoolRules : public ::testing::TestWithParam<PoolBackEnd> {
 protected:
  void SetUp() override {
    location_ = GetParam().freshLocation();
    // The second argument is true only where the pool does not exist yet. Connections to a pool
    // already made pass false.
    pool_ = OpenPool(location_, true);
    ASSERT_EQ(pool_->Init(), InitOutcome::kCreated);
  }

  // Three identities, ids in order.
  std::vector<std::int64_t> AddThree() {
    // The returned ids follow the order of the batch. With claims going lowest first, tests rely
    // on the first claim being ids[0], the second ids[1] and the third ids[2].
    return pool_->Add({Named("BLE-001", "C0:22:33:44:00:01"), Named("BLE-002", "C0:22:33:44:00:02"),
                       Named("BLE-003", "C0:22:33:44:00:03")},
                      "added by a test");
  }

  // Reads the state from a full export, so a test sees what the pool stored and not what an
  // earlier call returned.
  IdentityState StateOf(std::int64_t id) {
    for (const IdentityRecord& record : pool_->Export()) {
      if (record.identity.id == id) return record.state;
    }
    ADD_FAILURE() << "no identity " << id;
    // Only there to return something: the failure is already recorded, so the test fails even
    // where the caller expected a retired identity.
    return IdentityState::kRetired;
  }

  // Export and Events are two separate calls, so this needs a moment when no other connection is
  // writing. Otherwise a change between the two would look like one the log misses.
  void ExpectAccounted() {
    const std::vector<std::string> problems = UnaccountedChanges(pool_->Export(), pool_->Events());
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
  }

  std::string location_;
  std::unique_ptr<IdentityPool> pool_;
};

TEST_P(PoolRules, InitMakesASchemaThatEveryStartAccepts) {
  EXPECT_NO_THROW(pool_->CheckSchema());
  EXPECT_EQ(pool_->Init(), InitOutcome::kUpToDate);
  EXPECT_NO_THROW(OpenPool(location_, false)->CheckSchema());
}

TEST_P(PoolRules, APoolOfANewerProgramIsRefusedByEveryStartAndByInit) {
  AddThree();
  // Only the version number changes; the tables and the three rows stay as they were. The refusal
  // therefore has to come from the number alone.
  WriteSchemaVersion(GetParam(), location_, kPoolSchemaVersion + 1);
  const auto again = OpenPool(location_, false);
  try {
    again->CheckSchema();
    FAIL() << "a newer schema was accepted";
  } catch (const PoolRefused& refused) {
    // PoolRefused is thrown for many reasons, so the text is checked too: the operator has to
    // learn that the program is the older side here.
    EXPECT_NE(std::string(refused.what()).find("newer bleconf-cli"), std::string::npos)
        << refused.what();
  }
  EXPECT_THROW(again->Init(), PoolRefused);
  // With the number put back, the three identities must still be there, which shows that neither
  // refused call touched the rows.
  WriteSchemaVersion(GetParam(), location_, kPoolSchemaVersion);
  EXPECT_EQ(again->Export().size(), 3U) << "the refusal changed the pool";
}

TEST_P(PoolRules, AnOlderSchemaAsksForInitAndInitMigratesIt) {
  AddThree();
  WriteSchemaVersion(GetParam(), location_, kPoolSchemaVersion - 1);
  if (kPoolSchemaVersion - 1 == 0) {
    // Version 0 is the empty pool the first step fills: there is nothing older to migrate yet.
    EXPECT_THROW(pool_->CheckSchema(), PoolRefused);
    WriteSchemaVersion(GetParam(), location_, kPoolSchemaVersion);
    return;
  }
  EXPECT_THROW(pool_->CheckSchema(), PoolRefused);
  // Only the number was lowered, so the migration runs over rows that already have the current
  // form. It has to leave such rows alone and keep all three.
  EXPECT_EQ(pool_->Init(), InitOutcome::kMigrated);
  EXPECT_NO_THROW(pool_->CheckSchema());
  EXPECT_EQ(pool_->Export().size(), 3U);
}

TEST_P(PoolRules, ClaimsGoLowestFirstAndNeverTwice) {
  const std::vector<std::int64_t> ids = AddThree();
  // Two stations take turns so that the order proves to be one for the whole pool: the second
  // station gets ids[1], not a lowest id of its own.
  const std::optional<Claim> first = pool_->ClaimNext(kStation1, NewClaimToken());
  const std::optional<Claim> second = pool_->ClaimNext(kStation2, NewClaimToken());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->identity.id, ids[0]);
  EXPECT_EQ(second->identity.id, ids[1]);
  EXPECT_EQ(first->identity.values.name, "BLE-001");
  EXPECT_EQ(first->identity.values.mac, "C02233440001") << "stored as the module receives it";
  EXPECT_EQ(first->claimant.station, "st-01");
  EXPECT_EQ(first->claimant.adapterSerial, "A10K");
  EXPECT_EQ(first->claimant.process, 4001);
  // The third claim takes the last free identity. After it an empty result, not an exception, is
  // how the pool says that nothing is left.
  ASSERT_TRUE(pool_->ClaimNext(kStation1, NewClaimToken()));
  EXPECT_FALSE(pool_->ClaimNext(kStation1, NewClaimToken())) << "a claim from an empty pool";
  ExpectAccounted();
}

TEST_P(PoolRules, AClaimRepeatedWithItsTokenIsTheSameClaim) {
  AddThree();
  // One token serves both calls, as when a station asks again because the answer was lost. Were
  // the token ignored, the second call would take BLE-002 and the status would count 2 claimed
  // instead of 1.
  const std::string token = NewClaimToken();
  const std::optional<Claim> first = pool_->ClaimNext(kStation1, token);
  const std::optional<Claim> repeated = pool_->ClaimNext(kStation1, token);
  ASSERT_TRUE(first && repeated);
  EXPECT_EQ(repeated->identity.id, first->identity.id);
  EXPECT_EQ(pool_->Status().counts[IdentityState::kClaimed], 1);
  ExpectAccounted();
}

TEST_P(PoolRules, AddIsAllOrNoneAndRefusesEveryKindOfDuplicate) {
  AddThree();
  // Several batches put an acceptable BLE-009 before the offending entry, so an Add that wrote as
  // it went would leave a fourth row behind. The MAC case compares without separators and case:
  // c0-22-33-44-00-03 and C0:22:33:44:00:03 are both C02233440003.
  const struct {
    const char* what;
    std::vector<UnitValues> batch;
  } cases[] = {
      {"a name the pool holds",
       {Named("BLE-009", "C0:22:33:44:00:09"), Named("BLE-002", "C0:22:33:44:00:19")}},
      {"a MAC the pool holds, other case and separators", {Named("BLE-009", "c0-22-33-44-00-03")}},
      {"a name twice in one call",
       {Named("BLE-009", "C0:22:33:44:00:09"), Named("BLE-009", "C0:22:33:44:00:0A")}},
      {"an iBeacon triple twice, minor 7 and 007",
       {Beacon("FDA50693A4E24FB1AFCFC6EB07647825", "7", "7"),
        Beacon("fda50693-a4e2-4fb1-afcf-c6eb07647825", "7", "007")}},
      {"an identity without values", {UnitValues{}}},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(pool_->Add(c.batch, "added by a test"), PoolRefused) << c.what;
    // Checked after each case and not once at the end, because a leftover BLE-009 would make the
    // next batch fail for the wrong reason.
    EXPECT_EQ(pool_->Export().size(), 3U) << c.what << ": part of the call was added";
  }
  // The same UUID with another minor is another identity.
  EXPECT_EQ(pool_
                ->Add({Beacon("FDA50693A4E24FB1AFCFC6EB07647825", "7", "1"),
                       Beacon("FDA50693A4E24FB1AFCFC6EB07647825", "7", "2")},
                      "added by a test")
                .size(),
            2U);
  ExpectAccounted();
}

TEST_P(PoolRules, TwoSpellingsOfOneIdentityAreOneIdentity) {
  for (const Spellings& pair : IdentitySpellings()) {
    // A new pool for each pair, so that an identity from one pair cannot cause or hide a refusal
    // in the next.
    const std::unique_ptr<IdentityPool> pool = OpenPool(GetParam().freshLocation(), true);
    pool->Init();
    const std::int64_t first = pool->Add({pair.first}, "added by a test").at(0);
    // Pairs that look alike but reach the module as different values are in the list too; both
    // must fit, or the pool would be refusing good identities.
    if (!pair.sameIdentity) {
      EXPECT_NO_THROW(pool->Add({pair.second}, "added by a test")) << pair.what;
      continue;
    }
    try {
      pool->Add({pair.second}, "added by a test");
      ADD_FAILURE() << pair.what << ": the second spelling was added";
    } catch (const PoolRefused& refused) {
      // The refusal has to name the identity already held. The space and bracket after the number
      // end it, so id 1 is not found in a message about id 10.
      EXPECT_NE(std::string(refused.what()).find("as identity " + std::to_string(first) + " ("),
                std::string::npos)
          << pair.what << ": " << refused.what();
    }
    // Stored and exported as the module receives it.
    const std::vector<IdentityRecord> records = pool->Export();
    ASSERT_EQ(records.size(), 1U) << pair.what;
    // The record must equal the first spelling converted to what is sent, not the text passed to
    // Add, and the refused second spelling must not have altered it.
    EXPECT_EQ(records[0].identity.values, SentValues(pair.first)) << pair.what;
  }
}

TEST_P(PoolRules, ThePoolOfTheLastSchemaIsKeyedAsTheModuleReceivesUnlessItHoldsOneIdentityTwice) {
  // Two identities as the schema before held them: keyed by their text, spelled otherwise.
  const auto oldPool = [&](const std::string& secondName) {
    // Init comes first because it makes the tables. The rows then go in by SQL, past the checks
    // and conversions of Add, and the version is set to 1 last, so that the next Init takes them
    // for rows of that schema. In the new table they get the ids 1 and 2.
    const std::string location = GetParam().freshLocation();
    OpenPool(location, true)->Init();
    GetParam().runSql(location,
                      "INSERT INTO identities (name, mac, mac_key, uuid, major, minor, beacon_key, "
                      "state) VALUES ('BLE-3', 'c0-22-33-44-00-01', 'C02233440001', "
                      "'fda50693-a4e2-4fb1-afcf-c6eb07647825', '7', '0x10', "
                      "'FDA50693A4E24FB1AFCFC6EB07647825/7/0x10', 'done'), ('" +
                          secondName + "', NULL, NULL, NULL, NULL, NULL, NULL, 'free')");
    WriteSchemaVersion(GetParam(), location, 1);
    return location;
  };

  // The trailing space makes this another text than BLE-3, but the module receives the same name
  // for both, so the two rows are one identity.
  const std::string twice = oldPool("BLE-3 ");
  try {
    OpenPool(twice, false)->Init();
    ADD_FAILURE() << "a pool holding one identity twice was brought up to date";
  } catch (const PoolRefused& refused) {
    const std::string message = refused.what();
    // The message has to give the id, name and state of both rows, since the operator picks from
    // it which one to retire. The second name keeps its trailing space, the only thing that tells
    // the two apart.
    EXPECT_NE(message.find("identities 1 (name BLE-3, "), std::string::npos) << message;
    EXPECT_NE(message.find(", done) and 2 (name BLE-3 , free)"), std::string::npos) << message;
  }
  // The schema check still refuses the pool, so the failed Init left the old version in place
  // instead of stopping halfway.
  EXPECT_THROW(OpenPool(twice, false)->CheckSchema(), PoolRefused) << "the step was made";
  // The operator retires the spelling no module holds; then the pool is brought up to date, and
  // neither spelling can be added again.
  {
    const std::unique_ptr<IdentityPool> old = OpenPool(twice, false);
    // A plain CheckSchema refuses this pool, as shown above. Passing the lower version accepted
    // for resolving lets the operator in to settle the clash before the migration.
    old->CheckSchema(kResolvableSchemaVersion);
    // Identity 2 is free, not in doubt: retiring is open to a free identity too, and here it is
    // the way out of the clash.
    old->Resolve({2}, IdentityState::kRetired, "retired by a test");
    EXPECT_EQ(old->Init(), InitOutcome::kMigrated);
    const std::vector<IdentityRecord> records = old->Export();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].identity.values.name, "BLE-3");
    EXPECT_EQ(records[1].identity.values.name, "BLE-3 ") << "a retired spelling stays as it was";
    EXPECT_EQ(records[1].state, IdentityState::kRetired);
    // Identity 1 now holds the key BLE-3 and both spellings lead to it, so retiring the second row
    // does not make its spelling available again.
    for (const char* name : {"BLE-3", "BLE-3 "}) {
      EXPECT_THROW(old->Add({NamedUnit(name)}, "a test"), PoolRefused) << name;
    }
  }

  const std::string apart = oldPool("BLE-4");
  const std::unique_ptr<IdentityPool> pool = OpenPool(apart, false);
  EXPECT_EQ(pool->Init(), InitOutcome::kMigrated);
  const std::vector<IdentityRecord> records = pool->Export();
  ASSERT_EQ(records.size(), 2U);
  // Stored values lose their separators but keep their case, so the MAC stays in lower case.
  // Numbers become decimal: the minor 0x10 turns into 16.
  EXPECT_EQ(records[0].identity.values.mac, "c02233440001");
  EXPECT_EQ(records[0].identity.values.uuid, "fda50693a4e24fb1afcfc6eb07647825");
  EXPECT_EQ(records[0].identity.values.minor, "16");
  EXPECT_EQ(records[0].state, IdentityState::kDone);
  // Now keyed as the module receives it: minor 16 is the identity the pool holds.
  EXPECT_THROW(pool->Add({BeaconUnit("FDA50693A4E24FB1AFCFC6EB07647825", "7", "16")}, "a test"),
               PoolRefused);
  EXPECT_THROW(pool->Add({NamedUnit("BLE-4\t")}, "a test"), PoolRefused);
}

// A retired identity gives way to the one in use: it keeps no key that one holds, and where the
// name the module receives is its own spelling, the one in use keeps its name as it was.
TEST(PoolKeys, ARetiredSpellingGivesWayToTheIdentityInUse) {
  // Builds an identity with a name only. The rekeying is a plain function on such a list, so this
  // test needs no pool and runs once, not once per back end.
  const auto held = [](std::int64_t id, IdentityState state, const char* name) {
    return HeldIdentity{id, state, NamedUnit(name)};
  };
  // The names and keys expected stand in the order of the identities, and a missing key means that
  // the row no longer claims the name. In the second case the free " BLE-3" gets the key BLE-3 but
  // keeps its leading space, because the retired row already has BLE-3 as its stored name.
  const struct {
    const char* what;
    std::vector<HeldIdentity> identities;
    std::vector<std::optional<std::string>> names;  // stored
    std::vector<std::optional<std::string>> keys;   // name keys
  } cases[] = {
      {"the retired one spelled otherwise",
       {held(1, IdentityState::kDone, "BLE-3"), held(2, IdentityState::kRetired, "BLE-3 ")},
       {"BLE-3", "BLE-3 "},
       {"BLE-3", std::nullopt}},
      {"the retired one spelled as sent",
       {held(1, IdentityState::kRetired, "BLE-3"), held(2, IdentityState::kFree, " BLE-3")},
       {"BLE-3", " BLE-3"},
       {std::nullopt, "BLE-3"}},
      {"two retired ones",
       {held(1, IdentityState::kRetired, "BLE-3 "), held(2, IdentityState::kRetired, "BLE-3")},
       {"BLE-3 ", "BLE-3"},
       {std::nullopt, "BLE-3"}},
  };
  for (const auto& c : cases) {
    const auto rekeyed = RekeyedIdentities(c.identities);
    // Must hold before the loop below, which uses one index for the result and for both expected
    // lists.
    ASSERT_EQ(rekeyed.size(), c.identities.size()) << c.what;
    for (std::size_t at = 0; at < rekeyed.size(); ++at) {
      EXPECT_EQ(rekeyed[at].first.name, c.names[at]) << c.what << " " << at;
      EXPECT_EQ(rekeyed[at].second.name, c.keys[at]) << c.what << " " << at;
    }
  }
  // Free and in doubt both count as in use, so neither gives way to the other and the list is
  // refused.
  EXPECT_THROW(RekeyedIdentities({held(1, IdentityState::kFree, "BLE-3"),
                                  held(2, IdentityState::kInDoubt, "BLE-3\t")}),
               PoolRefused);
}

TEST_P(PoolRules, FinishMovesAClaimOnceAndOnlyAClaim) {
  // Traced with lowest first: BLE-001 ends done, BLE-002 is given back, claimed again by the third
  // case and left in doubt, and the two refused targets leave BLE-003 and BLE-004 claimed. The
  // order of the cases therefore decides which identity each one gets.
  const struct {
    IdentityState to;
    bool allowed;
  } cases[] = {
      {IdentityState::kDone, true},     {IdentityState::kFree, true},
      {IdentityState::kInDoubt, true},  {IdentityState::kRetired, false},
      {IdentityState::kClaimed, false},
  };
  pool_->Add({Named("BLE-001", "C0:22:33:44:00:01"), Named("BLE-002", "C0:22:33:44:00:02"),
              Named("BLE-003", "C0:22:33:44:00:03"), Named("BLE-004", "C0:22:33:44:00:04"),
              Named("BLE-005", "C0:22:33:44:00:05")},
             "added by a test");
  for (const auto& c : cases) {
    const std::string token = NewClaimToken();
    const std::optional<Claim> claim = pool_->ClaimNext(kStation1, token);
    ASSERT_TRUE(claim);
    if (!c.allowed) {
      EXPECT_THROW(pool_->Finish(token, c.to, "a test", std::nullopt), PoolRefused)
          << StateName(c.to);
      EXPECT_EQ(StateOf(claim->identity.id), IdentityState::kClaimed);
      continue;
    }
    pool_->Finish(token, c.to, "a test", std::nullopt);
    EXPECT_EQ(StateOf(claim->identity.id), c.to);
    // The repeat carries another reason text on purpose: the token and the target state make it a
    // repeat, and it must neither fail nor add an event.
    const std::size_t events = pool_->Events().size();
    pool_->Finish(token, c.to, "a test, repeated after a lost answer", std::nullopt);
    EXPECT_EQ(pool_->Events().size(), events) << "a repeated finish was applied twice";
    // Picks a target that differs from the one just reached: in doubt after done, otherwise done.
    // The token of a finished claim must not move the identity a second time, not even after it
    // was given back and is free.
    const IdentityState other =
        c.to == IdentityState::kDone ? IdentityState::kInDoubt : IdentityState::kDone;
    EXPECT_THROW(pool_->Finish(token, other, "a test", std::nullopt), PoolRefused)
        << StateName(c.to) << " became " << StateName(other);
  }
  // This token never claimed anything, so there is no identity to finish, and the call is refused
  // instead of being passed over.
  EXPECT_THROW(pool_->Finish(NewClaimToken(), IdentityState::kDone, "a test", std::nullopt),
               PoolRefused);
  ExpectAccounted();
}

TEST_P(PoolRules, AnIdentityGivenBackIsTheNextClaimed) {
  const std::vector<std::int64_t> ids = AddThree();
  const std::string token = NewClaimToken();
  pool_->ClaimNext(kStation1, token);
  // The identity goes back as free, so it is again the lowest id on offer. Another station may
  // take it, since giving it back ends the first station's hold.
  pool_->Finish(token, IdentityState::kFree, "the port did not open", CauseKind::kOpenFailed);
  const std::optional<Claim> next = pool_->ClaimNext(kStation2, NewClaimToken());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->identity.id, ids[0]);
}

TEST_P(PoolRules, AnIdentityInDoubtIsNeverHandedOutByItself) {
  const std::vector<std::int64_t> ids = AddThree();
  const std::string token = NewClaimToken();
  pool_->ClaimNext(kStation1, token);
  pool_->Finish(token, IdentityState::kInDoubt, "no reply", CauseKind::kNoReply);
  std::set<std::int64_t> claimed;
  // The claims are never finished, so each one lowers the number of free identities and the loop
  // ends after two. Were the doubtful identity on offer, ids[0] would appear in the set.
  while (const std::optional<Claim> claim = pool_->ClaimNext(kStation2, NewClaimToken())) {
    claimed.insert(claim->identity.id);
  }
  EXPECT_EQ(claimed, (std::set<std::int64_t>{ids[1], ids[2]}));
  EXPECT_EQ(StateOf(ids[0]), IdentityState::kInDoubt);
}

TEST_P(PoolRules, OnlyItsOwnStationClaimsAnIdentityAgain) {
  const std::vector<std::int64_t> ids = AddThree();
  const std::string doubtful = NewClaimToken();
  pool_->ClaimNext(kStation1, doubtful);         // ids[0]: in doubt below
  pool_->ClaimNext(kStation1, NewClaimToken());  // ids[1]: still held
  const std::string done = NewClaimToken();
  pool_->ClaimNext(kStation1, done);  // ids[2]: done
  pool_->Finish(doubtful, IdentityState::kInDoubt, "no reply", CauseKind::kNoReply);
  pool_->Finish(done, IdentityState::kDone, "acknowledged", std::nullopt);

  // Shares only the station name with kStation1; port, adapter and process are all different. The
  // name alone therefore decides who may claim again, which is what lets a restarted program with
  // another adapter go on.
  const Claimant restarted{"st-01", "ttyUSB3", "C30K", 5001};
  // The refusals come first because the allowed cases finish ids[0] and ids[1] as done, after
  // which a refusal would prove nothing about the station.
  const struct {
    std::int64_t id;
    Claimant claimant;
    bool allowed;
  } cases[] = {
      {ids[0], kStation2, false},  // in doubt, another station
      {ids[1], kStation2, false},  // claimed, another station
      {ids[2], kStation1, false},  // done
      {999999, kStation1, false},  // not in the pool
      {ids[0], kStation1, true},   // in doubt: the operator retries the module
      {ids[1], restarted, true},   // claimed: the station restarted and resumes it
  };
  for (const auto& c : cases) {
    const std::string token = NewClaimToken();
    if (!c.allowed) {
      EXPECT_THROW(pool_->Reclaim(c.id, c.claimant, token, "again"), PoolRefused) << c.id;
      continue;
    }
    const Claim claim = pool_->Reclaim(c.id, c.claimant, token, "again");
    EXPECT_EQ(claim.identity.id, c.id);
    EXPECT_EQ(claim.claimant.process, c.claimant.process);
    EXPECT_EQ(claim.claimant.port, c.claimant.port);
    // Finishing with the new token shows that Reclaim made a claim in full, bound to this token,
    // and did not just report the old one.
    EXPECT_NO_THROW(pool_->Finish(token, IdentityState::kDone, "acknowledged", std::nullopt));
  }
  ExpectAccounted();
}

TEST_P(PoolRules, AStationSeesOnlyItsOwnClaims) {
  AddThree();
  pool_->ClaimNext(kStation1, NewClaimToken());
  pool_->ClaimNext(kStation2, NewClaimToken());
  // The third claim is also made by st-01 but finished, so of its two claims only the open one on
  // ids[0] may be listed. An unknown station gives an empty list, not an error.
  const std::string finished = NewClaimToken();
  pool_->ClaimNext(kStation1, finished);
  pool_->Finish(finished, IdentityState::kDone, "acknowledged", std::nullopt);
  const std::vector<Claim> claims = pool_->ClaimsOf("st-01");
  ASSERT_EQ(claims.size(), 1U);
  EXPECT_EQ(claims[0].claimant.port, "ttyUSB0");
  EXPECT_TRUE(pool_->ClaimsOf("st-09").empty());
}

TEST_P(PoolRules, ResolveDecidesIdentitiesInDoubtAllOrNone) {
  const std::vector<std::int64_t> ids = AddThree();
  // Leaves ids[0] and ids[1] in doubt and ids[2] done.
  for (int i = 0; i < 3; ++i) {
    const std::string token = NewClaimToken();
    pool_->ClaimNext(kStation1, token);
    pool_->Finish(token, i < 2 ? IdentityState::kInDoubt : IdentityState::kDone, "a test",
                  std::nullopt);
  }
  // The identity that can be resolved comes before the one that cannot, so a call that applied
  // changes one by one would already have freed ids[0] when it met ids[2].
  EXPECT_THROW(pool_->Resolve({ids[0], ids[2]}, IdentityState::kFree, "operator"), PoolRefused);
  EXPECT_EQ(StateOf(ids[0]), IdentityState::kInDoubt) << "part of a refused call was applied";
  // The operator may free or retire an identity in doubt but not declare it done.
  EXPECT_THROW(pool_->Resolve({ids[0]}, IdentityState::kDone, "operator"), PoolRefused);

  pool_->Resolve({ids[0]}, IdentityState::kRetired, "operator");
  pool_->Resolve({ids[1]}, IdentityState::kFree, "operator");
  // Now ids[0] is retired, ids[1] free and ids[2] done, so exactly one claim can succeed and the
  // next must come back empty.
  const std::optional<Claim> next = pool_->ClaimNext(kStation2, NewClaimToken());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->identity.id, ids[1]) << "a released identity is free again";
  EXPECT_FALSE(pool_->ClaimNext(kStation2, NewClaimToken())) << "a retired identity was claimed";
  ExpectAccounted();
}

// finished_at is when the last claim ended, on both back ends: the operator's later decision on
// an identity in doubt is an event of its own and leaves that time as it was.
TEST_P(PoolRules, ResolveKeepsWhenTheClaimEnded) {
  const std::vector<std::int64_t> ids = AddThree();
  for (int i = 0; i < 2; ++i) {
    const std::string token = NewClaimToken();
    pool_->ClaimNext(kStation1, token);
    pool_->Finish(token, IdentityState::kInDoubt, "a test", std::nullopt);
  }
  const std::vector<IdentityRecord> before = pool_->Export();
  // Without this, two empty times would compare equal below and the test would pass without
  // showing anything.
  ASSERT_FALSE(before[0].finishedAt.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time to write, if any
  pool_->Resolve({ids[0]}, IdentityState::kRetired, "operator");
  pool_->Resolve({ids[1]}, IdentityState::kFree, "operator");
  const std::vector<IdentityRecord> after = pool_->Export();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(after[i].finishedAt, before[i].finishedAt) << "identity " << ids[i];
    EXPECT_EQ(after[i].claimedAt, before[i].claimedAt) << "identity " << ids[i];
  }
  EXPECT_EQ(after[0].state, IdentityState::kRetired);
  EXPECT_EQ(after[1].state, IdentityState::kFree);
}

TEST_P(PoolRules, StatusCountsEveryStateAndEveryStation) {
  AddThree();
  const std::string a = NewClaimToken(), b = NewClaimToken();
  pool_->ClaimNext(kStation1, a);
  pool_->ClaimNext(kStation2, b);
  pool_->Finish(a, IdentityState::kDone, "acknowledged", std::nullopt);
  PoolStatus status = pool_->Status();
  EXPECT_EQ(status.counts[IdentityState::kFree], 1);
  EXPECT_EQ(status.counts[IdentityState::kClaimed], 1);
  EXPECT_EQ(status.counts[IdentityState::kDone], 1);
  EXPECT_EQ(status.counts[IdentityState::kInDoubt], 0);
  EXPECT_EQ(status.counts[IdentityState::kRetired], 0);
  // The free identity belongs to no station, so only the two claimants are listed, and the indexes
  // below rely on their being ordered by name.
  ASSERT_EQ(status.stations.size(), 2U);
  EXPECT_EQ(status.stations[0].station, "st-01");
  EXPECT_EQ(status.stations[0].done, 1);
  EXPECT_FALSE(status.stations[0].firstDone.empty());
  EXPECT_EQ(status.stations[1].claimed, 1);
}

TEST_P(PoolRules, ExportShowsWhoGotWhat) {
  const std::vector<std::int64_t> ids =
      pool_->Add({Beacon("FDA50693A4E24FB1AFCFC6EB07647825", "7", "1")}, "added by a test");
  const std::string token = NewClaimToken();
  pool_->ClaimNext(kStation2, token);
  pool_->Finish(token, IdentityState::kDone, "acknowledged", std::nullopt);
  const std::vector<IdentityRecord> records = pool_->Export();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].identity.id, ids[0]);
  EXPECT_EQ(records[0].identity.values.uuid, "FDA50693A4E24FB1AFCFC6EB07647825");
  EXPECT_EQ(records[0].identity.values.minor, "1");
  // A value that was never given stays absent in the export instead of becoming an empty name.
  EXPECT_FALSE(records[0].identity.values.name);
  EXPECT_EQ(records[0].state, IdentityState::kDone);
  ASSERT_TRUE(records[0].claimant);
  EXPECT_EQ(records[0].claimant->station, "st-02");
  EXPECT_EQ(records[0].claimant->adapterSerial, "B20K");
  // Equal times are allowed, since the claim and its end can fall on the same clock reading.
  EXPECT_LE(records[0].claimedAt, records[0].finishedAt);
}

// Several connections (as several processes would hold) racing for the same identities.
TEST_P(PoolRules, RacingClaimantsNeverShareAnIdentity) {
  std::vector<UnitValues> identities;
  for (int i = 0; i < 200; ++i) {
    identities.push_back(Named("BLE-" + std::to_string(1000 + i), ""));
    // Named was given an empty MAC and would store it as a value; without the reset the identities
    // would not be plain names without a MAC.
    identities.back().mac.reset();
  }
  pool_->Add(identities, "added by a test");
  constexpr int kClaimants = 4;
  // Sized before the threads start, and each thread writes only to its own entry, so no lock is
  // needed. The main thread reads the lists after the joins.
  std::vector<std::vector<std::int64_t>> taken(kClaimants);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClaimants; ++c) {
    // c is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them.
    threads.emplace_back([&, c] {
      // Each thread opens its own connection, so the threads meet in the pool itself, as separate
      // programs would, and not in one shared object.
      const auto connection = OpenPool(location_, false);
      const Claimant claimant{"st-0" + std::to_string(c), "ttyUSB0", "", 100 + c};
      for (;;) {
        const std::string token = NewClaimToken();
        std::optional<Claim> claim;
        try {
          claim = connection->ClaimNext(claimant, token);
        } catch (const PoolUnavailable&) {
          continue;  // busy beyond the timeout on a loaded machine: ask again
        }
        // An empty answer means nothing is free any more. No claim is given back here, so the
        // thread can stop for good.
        if (!claim) return;
        taken[c].push_back(claim->identity.id);
        connection->Finish(token, IdentityState::kDone, "acknowledged", std::nullopt);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::int64_t> all;
  for (const auto& ids : taken) all.insert(all.end(), ids.begin(), ids.end());
  // Sorting brings equal ids next to each other, where adjacent_find sees them. A total of 200
  // with no equal neighbours means that each identity was taken exactly once.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.size(), 200U);
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an identity claimed twice";
  ExpectAccounted();
}

// A second program started with a running station's name would take that station's live
// claims for leftovers; the station is held by its one running program.
TEST_P(PoolRules, AStationNameIsHeldByOneProgramAtATime) {
  auto first = OpenPool(location_, false);
  // The second connection stands for a second program. The hold goes with the connection, so two
  // of them in one process are enough to make the conflict.
  auto second = OpenPool(location_, false);
  first->HoldStation("st-01");
  try {
    second->HoldStation("st-01");
    FAIL() << "two programs hold station st-01";
  } catch (const PoolRefused& refused) {
    EXPECT_NE(std::string(refused.what()).find("st-01 is running already"), std::string::npos)
        << refused.what();
  }
  // The refusal must leave the connection usable, and the hold covers one station name, not the
  // whole pool.
  EXPECT_NO_THROW(second->HoldStation("st-02"));
  first.reset();  // the program ends (or is killed): its station is free again
  EXPECT_NO_THROW(OpenPool(location_, false)->HoldStation("st-01"));
}

TEST_P(PoolRules, AMissingPoolIsNotMadeByAnythingButInit) {
  const std::string missing = GetParam().freshLocation();
  // Opening and checking are one statement, so either step may be the one that throws. The base
  // type is expected because EXPECT_THROW also accepts types derived from it, which leaves each
  // back end its own kind of error.
  EXPECT_THROW(OpenPool(missing, false)->CheckSchema(), std::runtime_error);
}

// The result becomes part of the test's name, so a back end's name may hold only letters, digits
// and underscores, as GoogleTest requires.
std::string BackEndName(const ::testing::TestParamInfo<PoolBackEnd>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, PoolRules, ::testing::Values(SqliteBackEnd()), BackEndName);
INSTANTIATE_TEST_SUITE_P(Postgres, PoolRules, ::testing::Values(PostgresBackEnd()), BackEndName);

}  // namespace
