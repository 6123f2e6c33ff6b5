/*
 * Maps identity states to and from the words of the pool's state column through one table, and
 * decides from a schema version whether a pool may be used or how it is refused.
 */
#include "station/pool/identity_pool.h"

#include <array>
#include <utility>

namespace {

// A state added to the enum needs a row here: without one StateName calls it free and
// StateFromName gives nothing for its word.
constexpr std::array<std::pair<IdentityState, std::string_view>, 5> kStateNames{{
    {IdentityState::kFree, "free"},
    {IdentityState::kClaimed, "claimed"},
    {IdentityState::kDone, "done"},
    {IdentityState::kInDoubt, "in_doubt"},
    {IdentityState::kRetired, "retired"},
}};

}  // namespace

std::string_view StateName(IdentityState state) {
  for (const auto& [known, name] : kStateNames) {
    if (known == state) return name;
  }
  return "free";
}

std::optional<IdentityState> StateFromName(std::string_view name) {
  for (const auto& [state, known] : kStateNames) {
    if (known == name) return state;
  }
  return std::nullopt;
}

std::string NewerSchemaMessage(const std::string& pool, int version) {
  return "the pool " + pool + " was made by a newer bleconf-cli (schema " +
         std::to_string(version) + "; this one knows schema " + std::to_string(kPoolSchemaVersion) +
         " and older): use that bleconf-cli";
}

void RequireSchema(const std::string& pool, int version, int oldest) {
  if (version <= 0) {
    throw PoolRefused(pool + " is not a bleconf identity pool: bleconf-cli pool init makes one");
  }
  if (version > kPoolSchemaVersion) throw PoolRefused(NewerSchemaMessage(pool, version));
  // With the default oldest of 4, a pool at schema 3 is refused here; with oldest 1 it passes.
  if (version < oldest) {
    throw PoolRefused("the pool " + pool + " has schema " + std::to_string(version) +
                      "; bleconf-cli pool init brings it to schema " +
                      std::to_string(kPoolSchemaVersion));
  }
}
