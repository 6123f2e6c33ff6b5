#include "station/pool/pool_keys.h"

#include <map>
#include <random>
#include <set>

#include "station/pool/identity_pool.h"

IdentityKey IdentityKeyOf(const UnitValues& values) {
  IdentityKey key = KeyOf(values);
  if (!key.name && !key.mac && !key.beacon) {
    throw PoolRefused("an identity needs a name, a MAC or an iBeacon UUID/major/minor");
  }
  return key;
}

std::string AlreadyHeldMessage(const UnitValues& values, const HeldIdentity& held) {
  return Described(values) + ": the pool already holds this identity as identity " +
         std::to_string(held.id) + " (" + Described(held.values) + ", " +
         std::string(StateName(held.state)) + "); nothing was added";
}

std::vector<std::pair<UnitValues, IdentityKey>> RekeyedIdentities(
    const std::vector<HeldIdentity>& identities) {
  const auto retired = [&](std::size_t at) {
    return identities[at].state == IdentityState::kRetired;
  };
  std::vector<std::pair<UnitValues, IdentityKey>> rekeyed;
  std::set<std::string> retiredNames;  // the names retired identities hold now
  for (std::size_t at = 0; at < identities.size(); ++at) {
    rekeyed.emplace_back(SentValues(identities[at].values), KeyOf(identities[at].values));
    if (retired(at) && identities[at].values.name) retiredNames.insert(*identities[at].values.name);
  }

  std::map<std::string, std::size_t> owners;  // "part:key" -> the identity holding it
  const auto refuse = [&](std::size_t first, std::size_t second) {
    const auto named = [](const HeldIdentity& identity) {
      return std::to_string(identity.id) + " (" + Described(identity.values) + ", " +
             std::string(StateName(identity.state)) + ")";
    };
    throw PoolRefused("identities " + named(identities[first]) + " and " +
                      named(identities[second]) +
                      " are one identity to the module: retire the one no module holds "
                      "(bleconf-cli pool resolve --retire ID), then run pool init again; "
                      "nothing was changed");
  };
  // The identities in use hold their keys, and no two of them may hold one.
  for (std::size_t at = 0; at < identities.size(); ++at) {
    if (retired(at)) continue;
    IdentityKey& key = rekeyed[at].second;
    for (const auto& [part, value] :
         {std::pair{"name", &key.name}, {"mac", &key.mac}, {"beacon", &key.beacon}}) {
      if (!*value) continue;
      const auto [owner, fresh] = owners.emplace(std::string(part) + ":" + **value, at);
      if (!fresh) refuse(owner->second, at);
    }
    // The name column holds each name once: where a retired identity holds this one's name as
    // sent, this one keeps its name as it was (the module still receives the same bytes).
    UnitValues& sent = rekeyed[at].first;
    if (sent.name && retiredNames.count(*sent.name) != 0) sent.name = identities[at].values.name;
  }
  // A retired identity keeps the keys nobody else holds, and its name as sent where that is
  // free; those spelled as sent first, so that a name as sent goes to the one that held it.
  std::set<std::string> names;
  for (std::size_t at = 0; at < identities.size(); ++at) {
    if (!retired(at) && rekeyed[at].first.name) names.insert(*rekeyed[at].first.name);
  }
  for (const bool spelledAsSent : {true, false}) {
    for (std::size_t at = 0; at < identities.size(); ++at) {
      auto& [sent, key] = rekeyed[at];
      if (!retired(at) || (sent.name == identities[at].values.name) != spelledAsSent) continue;
      for (auto [part, value] :
           {std::pair{"name", &key.name}, {"mac", &key.mac}, {"beacon", &key.beacon}}) {
        if (*value && !owners.emplace(std::string(part) + ":" + **value, at).second) {
          value->reset();
        }
      }
      if (sent.name && !names.insert(*sent.name).second) sent.name = identities[at].values.name;
      if (sent.name) names.insert(*sent.name);
    }
  }
  return rekeyed;
}

std::string Described(const UnitValues& values) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (values.name) add("name " + *values.name);
  if (values.mac) add("MAC " + *values.mac);
  if (values.uuid) add("UUID " + *values.uuid);
  if (values.major) add("major " + *values.major);
  if (values.minor) add("minor " + *values.minor);
  return text.empty() ? "an identity without values" : text;
}

std::uint64_t StationKey(const std::string& station) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : station) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string NewClaimToken() {
  static thread_local std::random_device source;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = source();
    for (int digit = 0; digit < 8; ++digit, bits >>= 4) token += kHex[bits & 0xF];
  }
  return token;
}
