#include "station/pool/pool_keys.h"

#include <random>

#include "station/identity/identity_text.h"
#include "station/pool/identity_pool.h"

namespace {

// A major or minor as a number ("007" and "7" are the same); the text itself when it is none.
std::string NumberKey(const std::string& text) {
  std::size_t first = 0;
  while (first + 1 < text.size() && text[first] == '0') ++first;
  return text.substr(first);
}

}  // namespace

IdentityKeys KeysOf(const UnitValues& values) {
  IdentityKeys keys;
  keys.name = values.name;
  if (values.mac) keys.mac = UpperHexDigits(*values.mac);
  if (values.uuid || values.major || values.minor) {
    keys.beacon = UpperHexDigits(values.uuid.value_or("")) + "/" +
                  NumberKey(values.major.value_or("")) + "/" + NumberKey(values.minor.value_or(""));
  }
  return keys;
}

IdentityKeys IdentityKeysOf(const UnitValues& values) {
  IdentityKeys keys = KeysOf(values);
  if (!keys.name && !keys.mac && !keys.beacon) {
    throw PoolRefused("an identity needs a name, a MAC or an iBeacon UUID/major/minor");
  }
  return keys;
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
