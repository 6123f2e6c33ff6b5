#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station/identity/unit_values.h"

// What makes two identities the same, as the pool's unique constraints compare them: the name
// as it is; a MAC by its hexadecimal digits in upper case; an iBeacon triple by the UUID's
// digits in upper case and the major and minor as numbers. None for a value the identity lacks.
struct IdentityKeys {
  std::optional<std::string> name;
  std::optional<std::string> mac;
  std::optional<std::string> beacon;
};
IdentityKeys KeysOf(const UnitValues& values);
// The keys of an identity to add; PoolRefused when the values hold none of the three.
IdentityKeys IdentityKeysOf(const UnitValues& values);

// How a refusal names an identity: "name BLE-00017", "MAC C0:22:33:44:00:11", ...
std::string Described(const UnitValues& values);

// A station name as a number: the same for the same name in every process and on every
// machine (64-bit FNV-1a of its UTF-8 bytes).
std::uint64_t StationKey(const std::string& station);

// A claim token no other claim has: 32 hexadecimal digits from the system's random source.
std::string NewClaimToken();
