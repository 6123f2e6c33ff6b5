#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/identity/identity_key.h"
#include "station/pool/identity_pool.h"

// The key of an identity to add; PoolRefused when it has none of the three parts.
IdentityKey IdentityKeyOf(const UnitValues& values);

// An identity as the pool holds it.
struct HeldIdentity {
  std::int64_t id = 0;
  IdentityState state = IdentityState::kFree;
  UnitValues values;
};

// Why an identity cannot be added: the pool already holds it as `held`, perhaps spelled
// otherwise ("minor 0x10 ... is identity 12 (minor 16 ..., free)").
std::string AlreadyHeldMessage(const UnitValues& values, const HeldIdentity& held);

// Every held identity keyed by what the module receives: its values as sent and its key, in the
// order given. PoolRefused, naming both identities and the state of each, when two identities in
// use are spellings of one identity: the operator retires one (bleconf-cli pool resolve) first.
// A retired identity holds only the keys no identity in use holds; where names would clash, a
// name stays as it was.
std::vector<std::pair<UnitValues, IdentityKey>> RekeyedIdentities(
    const std::vector<HeldIdentity>& identities);

// How a refusal names an identity: "name BLE-00017", "MAC C0:22:33:44:00:11", ...
std::string Described(const UnitValues& values);

// A station name as a number: the same for the same name in every process and on every
// machine (64-bit FNV-1a of its UTF-8 bytes).
std::uint64_t StationKey(const std::string& station);

// A claim token no other claim has: 32 hexadecimal digits from the system's random source.
std::string NewClaimToken();
