// Every change of state, by every asker, from every state, on both back ends: each back end
// makes what the pool's rules list and refuses the rest with the rules' own text, so that the two
// cannot drift apart.
#include <gtest/gtest.h>

#include <functional>

#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/pool/pool_keys.h"
#include "station/pool/pool_rules.h"
#include "tests/cli/pool/pool_back_ends.h"

namespace {

constexpr IdentityState kStates[] = {IdentityState::kFree, IdentityState::kClaimed,
                                     IdentityState::kDone, IdentityState::kInDoubt,
                                     IdentityState::kRetired};

// The station every identity of a case was last claimed by, the same station started again on
// another port, another station, and the one that takes what is left free after a case.
const Claimant kOwn{"st-01", "ttyUSB0", "A10K", 4001};
const Claimant kOwnRestarted{"st-01", "ttyUSB3", "C30K", 5001};
const Claimant kOther{"st-02", "ttyUSB1", "B20K", 4002};
const Claimant kSweeper{"st-09", "ttyUSB9", "", 4009};

const char* AskerName(Asker by) {
  switch (by) {
    case Asker::kNextClaim:
      return "the next claim";
    case Asker::kOwnStation:
      return "its own station";
    case Asker::kOtherStation:
      return "another station";
    case Asker::kClaimHolder:
      return "the claim's holder";
    case Asker::kOperator:
      return "the operator";
  }
  return "?";
}

UnitValues Named(const std::string& name) {
  UnitValues values;
  values.name = name;
  return values;
}

class PoolTransitions : public ::testing::TestWithParam<PoolBackEnd> {
 protected:
  void SetUp() override {
    pool_ = OpenPool(GetParam().freshLocation(), true);
    ASSERT_EQ(pool_->Init(), InitOutcome::kCreated);
  }

  // A new identity brought to `state` through claims of kOwn under `token`, which still names
  // it (a free one was claimed and given back). Needs a pool with nothing else free.
  Standing Bring(IdentityState state, const std::string& token) {
    const std::int64_t id =
        pool_->Add({Named("T-" + std::to_string(++added_))}, "added by a test").front();
    const std::optional<Claim> claim = pool_->ClaimNext(kOwn, token);
    EXPECT_TRUE(claim && claim->identity.id == id) << "something else was free";
    switch (state) {
      case IdentityState::kClaimed:
        break;
      case IdentityState::kRetired:
        pool_->Finish(token, IdentityState::kInDoubt, "no reply", CauseKind::kNoReply);
        pool_->Resolve({id}, IdentityState::kRetired, "operator");
        break;
      default:
        pool_->Finish(token, state, "set up by a test", std::nullopt);
    }
    return {id, state, kOwn.station};
  }

  // Claims and ends whatever a case left free, so that the next case's identity is the only one.
  void Sweep() {
    for (;;) {
      const std::string token = NewClaimToken();
      if (!pool_->ClaimNext(kSweeper, token)) return;
      pool_->Finish(token, IdentityState::kDone, "swept by a test", std::nullopt);
    }
  }

  // Asks `by`'s call for `to`; false when the call passed the identity over (a next claim that
  // took nothing).
  bool Ask(Asker by, const Standing& identity, const std::string& token, IdentityState to) {
    switch (by) {
      case Asker::kNextClaim: {
        const std::optional<Claim> claim = pool_->ClaimNext(kOther, NewClaimToken());
        EXPECT_TRUE(!claim || claim->identity.id == identity.id);
        return claim.has_value();
      }
      case Asker::kOwnStation:
        pool_->Reclaim(identity.id, kOwnRestarted, NewClaimToken(), "again");
        return true;
      case Asker::kOtherStation:
        pool_->Reclaim(identity.id, kOther, NewClaimToken(), "again");
        return true;
      case Asker::kClaimHolder:
        pool_->Finish(token, to, "a test", std::nullopt);
        return true;
      case Asker::kOperator:
        pool_->Resolve({identity.id}, to, "operator");
        return true;
    }
    return false;
  }

  IdentityState StateOf(std::int64_t id) {
    for (const IdentityRecord& record : pool_->Export()) {
      if (record.identity.id == id) return record.state;
    }
    ADD_FAILURE() << "no identity " << id;
    return IdentityState::kFree;
  }

  std::unique_ptr<IdentityPool> pool_;
  int added_ = 0;
};

TEST_P(PoolTransitions, EveryChangeIsMadeOrRefusedAsTheRulesSay) {
  constexpr Asker kClaimers[] = {Asker::kNextClaim, Asker::kOwnStation, Asker::kOtherStation};
  constexpr Asker kEnders[] = {Asker::kClaimHolder, Asker::kOperator};
  struct Case {
    Asker by;
    IdentityState to;
  };
  std::vector<Case> cases;
  for (const Asker by : kClaimers) cases.push_back({by, IdentityState::kClaimed});
  for (const Asker by : kEnders) {
    for (const IdentityState to : kStates) cases.push_back({by, to});
  }
  for (const IdentityState from : kStates) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(AskerName(c.by)) + " asks " + std::string(StateName(from)) + " -> " +
                   std::string(StateName(c.to)));
      const std::string token = NewClaimToken();
      const Standing identity = Bring(from, token);
      const std::size_t events = pool_->Events().size();
      const Verdict verdict = Judge(c.by, from, c.to);
      bool answered = false;  // made, or found made before
      std::string refusal;
      try {
        answered = Ask(c.by, identity, token, c.to);
      } catch (const PoolRefused& refused) {
        refusal = refused.what();
      }
      if (verdict == Verdict::kRefuse) {
        EXPECT_FALSE(answered) << "made a change the rules refuse";
        // A next claim refuses nothing: it passes the identity over.
        if (c.by != Asker::kNextClaim) {
          EXPECT_EQ(refusal, Refusal(c.by, identity, c.to));
        }
      } else {
        EXPECT_TRUE(answered) << "refused: " << refusal;
      }
      const std::vector<PoolEvent> log = pool_->Events();
      if (verdict == Verdict::kMake) {
        EXPECT_EQ(StateOf(identity.id), c.to);
        ASSERT_EQ(log.size(), events + 1);
        EXPECT_EQ(log.back().identity, identity.id);
        EXPECT_EQ(log.back().from, from);
        EXPECT_EQ(log.back().to, c.to);
      } else {
        EXPECT_EQ(StateOf(identity.id), from);
        EXPECT_EQ(log.size(), events) << "a change refused or made before was logged";
      }
      Sweep();
    }
  }
}

// What a call names may be missing from the pool: a claim's token, an identity's id. Each back
// end refuses with the same text, the target checked before the lookup.
TEST_P(PoolTransitions, WhatThePoolDoesNotHoldIsRefusedWithTheSameText) {
  const std::int64_t id = pool_->Add({Named("T-1")}, "added by a test").front();
  const std::string replaced = NewClaimToken();
  ASSERT_TRUE(pool_->ClaimNext(kOwn, replaced));
  pool_->Finish(replaced, IdentityState::kInDoubt, "no reply", CauseKind::kNoReply);
  pool_->Reclaim(id, kOwn, NewClaimToken(), "the operator retries the module");
  const std::string unknown = NewClaimToken();
  constexpr std::int64_t kMissing = 999999;
  const struct {
    const char* what;
    std::function<void()> call;
    std::string refusal;
  } cases[] = {
      {"a claim never made",
       [&] { pool_->Finish(unknown, IdentityState::kDone, "a test", std::nullopt); },
       ClaimNotHeld(unknown)},
      {"a claim a retry took over",
       [&] { pool_->Finish(replaced, IdentityState::kDone, "a test", std::nullopt); },
       ClaimNotHeld(replaced)},
      {"an end no claim has, of a claim never made",
       [&] { pool_->Finish(unknown, IdentityState::kRetired, "a test", std::nullopt); },
       *TargetRefusal(Asker::kClaimHolder, IdentityState::kRetired)},
      {"a claim again of an identity not in the pool",
       [&] { pool_->Reclaim(kMissing, kOwn, NewClaimToken(), "again"); },
       NotInPool(Asker::kOwnStation, kMissing)},
      {"a decision on an identity not in the pool",
       [&] { pool_->Resolve({kMissing}, IdentityState::kFree, "operator"); },
       NotInPool(Asker::kOperator, kMissing)},
      {"a decision the operator never makes, on an identity not in the pool",
       [&] { pool_->Resolve({kMissing}, IdentityState::kDone, "operator"); },
       *TargetRefusal(Asker::kOperator, IdentityState::kDone)},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const PoolRefused& refusal) {
      EXPECT_EQ(refusal.what(), c.refusal) << c.what;
    }
  }
  EXPECT_EQ(StateOf(id), IdentityState::kClaimed);
}

// The operator may name an identity twice; a refusal names the lowest id it cannot decide,
// whatever the order given.
TEST_P(PoolTransitions, ResolveTakesEachIdOnceAndNamesTheLowestItCannotDecide) {
  std::vector<Standing> identities;
  for (const IdentityState state :
       {IdentityState::kInDoubt, IdentityState::kDone, IdentityState::kClaimed}) {
    identities.push_back(Bring(state, NewClaimToken()));
  }
  const Standing& doubtful = identities[0];
  try {
    pool_->Resolve({identities[2].id, doubtful.id, identities[1].id}, IdentityState::kFree,
                   "operator");
    ADD_FAILURE() << "identities not in doubt were resolved";
  } catch (const PoolRefused& refusal) {
    EXPECT_EQ(refusal.what(), Refusal(Asker::kOperator, identities[1], IdentityState::kFree));
  }
  EXPECT_EQ(StateOf(doubtful.id), IdentityState::kInDoubt) << "part of a refused call was made";

  const std::size_t events = pool_->Events().size();
  pool_->Resolve({doubtful.id, doubtful.id}, IdentityState::kRetired, "operator");
  EXPECT_EQ(StateOf(doubtful.id), IdentityState::kRetired);
  EXPECT_EQ(pool_->Events().size(), events + 1);
}

std::string BackEndName(const ::testing::TestParamInfo<PoolBackEnd>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, PoolTransitions, ::testing::Values(SqliteBackEnd()), BackEndName);
INSTANTIATE_TEST_SUITE_P(Postgres, PoolTransitions, ::testing::Values(PostgresBackEnd()),
                         BackEndName);

}  // namespace
