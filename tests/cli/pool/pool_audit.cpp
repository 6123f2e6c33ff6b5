/*
 * Replays the event log and compares where it ends with the state of each identity, giving one
 * sentence per mismatch and an empty list when all agree. Events have to come in the order they
 * happened, since each must start from the state the previous one of its identity reached.
 */
#include "tests/cli/pool/pool_audit.h"

#include <map>
#include <optional>

std::vector<std::string> UnaccountedChanges(const std::vector<IdentityRecord>& identities,
                                            const std::vector<PoolEvent>& events) {
  std::vector<std::string> problems;
  std::map<std::int64_t, std::optional<IdentityState>> reached;
  for (const PoolEvent& event : events) {
    const auto known = reached.find(event.identity);
    const std::optional<IdentityState> before =
        known == reached.end() ? std::nullopt : known->second;
    // An identity's first event must start from nothing.
    if (event.from != before) {
      problems.push_back(
          "event " + std::to_string(event.id) + " of identity " + std::to_string(event.identity) +
          " starts from " + std::string(event.from ? StateName(*event.from) : "nothing") +
          " where the log had reached " + std::string(before ? StateName(*before) : "nothing"));
    }
    // Taken over even after a mismatch, so one gap is reported once and not again at each later
    // event.
    reached[event.identity] = event.to;
  }
  for (const IdentityRecord& record : identities) {
    const auto known = reached.find(record.identity.id);
    if (known == reached.end() || known->second != record.state) {
      problems.push_back("identity " + std::to_string(record.identity.id) + " is " +
                         std::string(StateName(record.state)) + " but its events reach " +
                         std::string(known == reached.end() || !known->second
                                         ? "nothing"
                                         : StateName(*known->second)));
    }
  }
  // Catches events of identities the pool does not hold, which the loop over the records cannot
  // see.
  if (reached.size() != identities.size()) {
    problems.push_back("events name " + std::to_string(reached.size()) +
                       " identities, the pool holds " + std::to_string(identities.size()));
  }
  return problems;
}
