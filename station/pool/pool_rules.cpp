#include "station/pool/pool_rules.h"

#include <algorithm>
#include <vector>

namespace {

struct Transition {
  IdentityState from;
  IdentityState to;
  Asker by;
};

// Every change of state the pool makes, and who may ask for it; the pool refuses any other.
constexpr Transition kTransitions[] = {
    {IdentityState::kFree, IdentityState::kClaimed, Asker::kNextClaim},
    // A restarted station resumes what it held; the operator retries a module at its station.
    {IdentityState::kClaimed, IdentityState::kClaimed, Asker::kOwnStation},
    {IdentityState::kInDoubt, IdentityState::kClaimed, Asker::kOwnStation},
    {IdentityState::kClaimed, IdentityState::kDone, Asker::kClaimHolder},
    {IdentityState::kClaimed, IdentityState::kFree, Asker::kClaimHolder},  // nothing was sent
    {IdentityState::kClaimed, IdentityState::kInDoubt, Asker::kClaimHolder},
    {IdentityState::kInDoubt, IdentityState::kFree, Asker::kOperator},  // the module kept nothing
    {IdentityState::kInDoubt, IdentityState::kRetired, Asker::kOperator},
    // Taken out of use before it was given: one of two spellings of an identity, say.
    {IdentityState::kFree, IdentityState::kRetired, Asker::kOperator},
};

bool Listed(IdentityState from, IdentityState to, Asker by) {
  for (const Transition& transition : kTransitions) {
    if (transition.from == from && transition.to == to && transition.by == by) return true;
  }
  return false;
}

// The states from which `by` may make `to`, in the table's order.
std::vector<IdentityState> StatesBefore(Asker by, IdentityState to) {
  std::vector<IdentityState> states;
  for (const Transition& transition : kTransitions) {
    if (transition.to == to && transition.by == by) states.push_back(transition.from);
  }
  return states;
}

// "done, free or in_doubt": the states `by` makes, in the table's order.
std::string TargetsOf(Asker by) {
  std::vector<IdentityState> targets;
  for (const Transition& transition : kTransitions) {
    if (transition.by == by &&
        std::find(targets.begin(), targets.end(), transition.to) == targets.end()) {
      targets.push_back(transition.to);
    }
  }
  std::string text;
  for (std::size_t at = 0; at < targets.size(); ++at) {
    if (at > 0) text += at + 1 == targets.size() ? " or " : ", ";
    text += StateName(targets[at]);
  }
  return text;
}

std::string IdentityIs(const Standing& identity) {
  return "identity " + std::to_string(identity.id) + " is " +
         std::string(StateName(identity.state));
}

}  // namespace

Verdict Judge(Asker by, IdentityState from, IdentityState to) {
  if (Listed(from, to, by)) return Verdict::kMake;
  // A claim's end is asked again when its answer was lost: the token still names the identity.
  if (by == Asker::kClaimHolder && from == to && !StatesBefore(by, to).empty()) {
    return Verdict::kMadeBefore;
  }
  return Verdict::kRefuse;
}

std::optional<std::string> TargetRefusal(Asker by, IdentityState to) {
  if (!StatesBefore(by, to).empty()) return std::nullopt;
  const std::string target(StateName(to));
  switch (by) {
    case Asker::kClaimHolder:
      return "a claim ends as " + TargetsOf(by) + ", not " + target;
    case Asker::kOperator:
      return "an identity in doubt is released (free) or retired, not " + target;
    case Asker::kNextClaim:
    case Asker::kOwnStation:
    case Asker::kOtherStation:
      break;
  }
  return std::nullopt;
}

std::string NotInPool(Asker by, std::int64_t id) {
  const std::string missing = "identity " + std::to_string(id) + " is not in the pool";
  // The operator decides several identities at once, all or none.
  return by == Asker::kOperator ? missing + "; nothing was changed" : missing;
}

std::string ClaimNotHeld(const std::string& token) {
  return "the claim " + token + " is not held in the pool";
}

std::string Refusal(Asker by, const Standing& identity, IdentityState to) {
  if (std::optional<std::string> refused = TargetRefusal(by, to)) return *refused;
  switch (by) {
    case Asker::kClaimHolder:
      return IdentityIs(identity) + ", not claimed under this claim: it cannot become " +
             std::string(StateName(to));
    case Asker::kOperator:
      return IdentityIs(identity) +
             (to == IdentityState::kRetired ? ", neither in doubt nor free" : ", not in doubt") +
             "; nothing was changed";
    case Asker::kNextClaim:
    case Asker::kOwnStation:
    case Asker::kOtherStation:
      break;
  }
  return IdentityIs(identity) +
         (identity.station.empty() ? "" : " (last claimed by station " + identity.station + ")") +
         ": only its own station can claim it again while it is claimed or in doubt";
}

std::string StateCondition(Asker by, IdentityState to) {
  const std::vector<IdentityState> states = StatesBefore(by, to);
  std::string names;
  for (const IdentityState from : states) {
    names += (names.empty() ? "'" : ", '") + std::string(StateName(from)) + "'";
  }
  // One state as an equality: SQLite uses its index of free identities only for that.
  return states.size() == 1 ? "state = " + names : "state IN (" + names + ")";
}
