#include "station/pool/pool_keys.h"

#include <map>
#include <random>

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
  std::vector<std::pair<UnitValues, IdentityKey>> rekeyed;
  std::map<std::string, std::size_t> owners;  // "part:key" -> index of the identity holding it
  const auto claim = [&](const char* part, const std::optional<std::string>& key, std::size_t at) {
    if (!key) return;
    const auto [owner, fresh] = owners.emplace(std::string(part) + ":" + *key, at);
    if (fresh) return;
    const HeldIdentity& first = identities[owner->second];
    const HeldIdentity& second = identities[at];
    throw PoolRefused(
        "identities " + std::to_string(first.id) + " (" + Described(first.values) + ", " +
        std::string(StateName(first.state)) + ") and " + std::to_string(second.id) + " (" +
        Described(second.values) + ", " + std::string(StateName(second.state)) +
        ") are one identity to the module: decide which one a module holds and take the other "
        "out of the pool before it is brought up to date; nothing was changed");
  };
  for (std::size_t at = 0; at < identities.size(); ++at) {
    const UnitValues& values = identities[at].values;
    IdentityKey key = KeyOf(values);
    claim("name", key.name, at);
    claim("mac", key.mac, at);
    claim("beacon", key.beacon, at);
    rekeyed.emplace_back(SentValues(values), std::move(key));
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
