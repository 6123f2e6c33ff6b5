#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station/pool/identity_pool.h"

// The pool's rules, the same for every back end: which changes of state it makes, who may ask
// for each, and the texts of its refusals. The table of changes is in pool_rules.cpp. SQLite
// reads an identity and asks Judge before it writes; PostgreSQL puts StateCondition in its
// UPDATE statements and, when one changes nothing, reads the identity and asks Judge why.

// Who asks for a change.
enum class Asker {
  kNextClaim,     // a station taking the free identity with the lowest id (ClaimNext)
  kOwnStation,    // the station of the identity's last claim, claiming it again (Reclaim)
  kOtherStation,  // any other station claiming it again: the table lets it do nothing
  kClaimHolder,   // the holder of a claim's token, ending the claim (Finish)
  kOperator,      // the operator deciding an identity (Resolve)
};

// What the pool does with a change asked of an identity.
enum class Verdict {
  kMake,
  kMadeBefore,  // a claim that ended so already: the same call repeated after its answer was lost
  kRefuse,
};

Verdict Judge(Asker by, IdentityState from, IdentityState to);

// An identity as a change finds it.
struct Standing {
  std::int64_t id = 0;
  IdentityState state = IdentityState::kFree;
  std::string station;  // of its last claim; empty when it was never claimed
};

// The refusals, in the order the pool checks them: the target alone, before the identity is
// looked up (none when `by` makes `to` from some state; a station only ever asks to claim, and
// its refusal names the identity); the identity missing; the identity's state (Judge refused).
std::optional<std::string> TargetRefusal(Asker by, IdentityState to);
std::string NotInPool(Asker by, std::int64_t id);
std::string ClaimNotHeld(const std::string& token);
std::string Refusal(Asker by, const Standing& identity, IdentityState to);

// The condition on the `state` column under which `by` may make `to`, in SQL that both back
// ends read: "state = 'free'", "state IN ('claimed', 'in_doubt')". `to` is a state `by` makes.
std::string StateCondition(Asker by, IdentityState to);
