#pragma once

#include <optional>
#include <string>

#include "station/identity/unit_values.h"

// What makes two identities the same: the bytes the module receives for them, as the command
// layer builds its lines, so that no two spellings of one identity can ever be held apart.
//   name    the name its line carries: trimmed, in UTF-8 ("BLE-3 " is "BLE-3");
//   mac     the 12 characters its line carries, in upper case ("c0-22-33-44-00-01" and
//           "C0:22:33:44:00:01" are both "C02233440001");
//   beacon  the UUID's 32 digits its line carries, in upper case, and the major and minor as
//           the numbers their lines carry, in decimal: "FDA5…7825/7/16" (minor "0x10",
//           "$10", " 16" and "16" are all 16).
// A part is none when the values lack it or when its line would be refused (an empty name, a
// MAC that is not 12 characters, a major or minor that is not a number): no bytes, no key.
struct IdentityKey {
  std::optional<std::string> name;
  std::optional<std::string> mac;
  std::optional<std::string> beacon;

  bool operator==(const IdentityKey&) const = default;
};
IdentityKey KeyOf(const UnitValues& values);

// A value (UTF-8) as the window's box would hold it, in code page 936; none when code page 936
// cannot hold it (or it is not UTF-8): such a value gives no line.
std::optional<std::string> BoxTextOf(const std::string& utf8);

// The values as the module receives them: the name trimmed, the MAC as its 12 characters, the
// UUID as its 32 digits, the major and minor as decimal numbers; a value whose line would be
// refused is kept as given. Building lines from these gives the same bytes as from `values`.
UnitValues SentValues(const UnitValues& values);
