#pragma once

#include <optional>
#include <string>

#include "station/pool/identity_pool.h"

// A unit is a claim that ended: passed (claimed -> done) or failed (claimed -> in_doubt, or back
// to free when nothing reached the module). The line's figures count units. Each unit's event
// says whether it was its identity's first unit (events.first_unit: 1 or 0, NULL on every other
// event), so that a retest that passed counts as a first-pass failure without a look back
// through the identity's history each time the figures are read.

// The condition on an event's own columns, unqualified: the indexes of units carry the same
// text, which is what lets a query with it read them.
inline constexpr const char* kUnitEnd =
    "from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free')";

inline bool EndsUnit(std::optional<IdentityState> from, IdentityState to) {
  return from == IdentityState::kClaimed &&
         (to == IdentityState::kDone || to == IdentityState::kInDoubt ||
          to == IdentityState::kFree);
}

// The first_unit of a unit of `identity` (an SQL expression) that ends now, worked out before
// its event is written: 1 when the events hold no unit of that identity yet, else 0. The same
// SQL on both back ends.
inline std::string FirstUnitOf(const std::string& identity) {
  return "CASE WHEN EXISTS (SELECT 1 FROM events p WHERE p.identity_id = " + identity + " AND " +
         kUnitEnd + ") THEN 0 ELSE 1 END";
}
