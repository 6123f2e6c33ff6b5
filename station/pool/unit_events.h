#pragma once

#include <optional>
#include <string>

#include "station/pool/cause_kind.h"
#include "station/pool/identity_pool.h"

// A unit is a claim that ended: passed (claimed -> done) or failed (claimed -> in_doubt, or back
// to free when nothing reached the module). The line's figures count units, and a failed unit
// under its kind (events.cause_kind, a CauseCode; NULL on every other event). Each unit's event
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

// The cause_kind a unit's end stores: none for a pass, else the kind's code ("failed" when the
// caller gave none).
inline std::optional<std::string> StoredKind(IdentityState to, std::optional<CauseKind> kind) {
  if (to == IdentityState::kDone) return std::nullopt;
  return std::string(CauseCode(kind.value_or(CauseKind::kFailed)));
}

// Schema step 4 -> 5, after the column events.cause_kind is added: every failed unit so far is
// given the kind its text shows (where it has none: a pool may have been given some by hand), and
// the index of units by the hour holds the kind in place of the text, which the line's figures no
// longer group by. The same SQL on both back ends.
inline std::string FillCauseKindsSql() {
  return "UPDATE events SET cause_kind = " + CauseCodeOfTextSql("cause") + " WHERE " + kUnitEnd +
         " AND to_state <> 'done' AND cause_kind IS NULL";
}
inline constexpr const char* kDropUnitHourIndex = "DROP INDEX IF EXISTS events_unit_hour";
inline constexpr const char* kUnitHourIndex =
    "CREATE INDEX IF NOT EXISTS events_unit_hour ON events (substr(at, 1, 13), station, port, "
    "to_state, cause_kind, first_unit, at) WHERE from_state = 'claimed' AND to_state IN "
    "('done', 'in_doubt', 'free')";
