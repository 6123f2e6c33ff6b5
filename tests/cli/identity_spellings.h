/*
 * Supplies a table of value pairs for tests to loop over, each with the expected answer to whether
 * both sides count as one identity. Small builders set just the fields a pair is about and leave
 * the rest at their defaults, so the outcome of a pair hangs on the spelling alone. The table
 * holds spellings that must fold together as well as near misses that must stay apart.
 */
#pragma once

#include <string>
#include <vector>

#include "station/identity/unit_values.h"

// Two spellings of values, and whether the module receives the same identity for both: the
// pairs a plan from a spreadsheet or a second `pool add` may bring.
struct Spellings {
  const char* what;
  UnitValues first;
  UnitValues second;
  bool sameIdentity;
};

inline UnitValues NamedUnit(const std::string& name) {
  UnitValues values;
  values.name = name;
  return values;
}

inline UnitValues MacUnit(const std::string& mac) {
  UnitValues values;
  values.mac = mac;
  return values;
}

inline UnitValues BeaconUnit(const std::string& uuid, const std::string& major,
                             const std::string& minor) {
  UnitValues values;
  values.uuid = uuid;
  values.major = major;
  values.minor = minor;
  return values;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
inline const std::vector<Spellings>& IdentitySpellings() {
  static const std::string kUuid = "FDA50693A4E24FB1AFCFC6EB07647825";
  // Minor "16", "0x10" and "$10" all mean 16, while "0x16" is 22 and so another identity. The
  // full-width colons are split into separate literals because a hex escape takes every hex digit
  // after it: "\x9A22" would be read as one escape.
  static const std::vector<Spellings> pairs = {
      {"minor 16 and 0x10", BeaconUnit(kUuid, "7", "16"), BeaconUnit(kUuid, "7", "0x10"), true},
      {"minor 16 and $10", BeaconUnit(kUuid, "7", "16"), BeaconUnit(kUuid, "7", "$10"), true},
      {"minor 16 and ' 16'", BeaconUnit(kUuid, "7", "16"), BeaconUnit(kUuid, "7", " 16"), true},
      {"major 7 and 0007", BeaconUnit(kUuid, "7", "1"), BeaconUnit(kUuid, "0007", "1"), true},
      {"UUID in upper case and with hyphens in lower case", BeaconUnit(kUuid, "7", "1"),
       BeaconUnit("fda50693-a4e2-4fb1-afcf-c6eb07647825", "7", "1"), true},
      {"name and name with a trailing blank", NamedUnit("BLE-3"), NamedUnit("BLE-3 "), true},
      {"name and name with a leading tab", NamedUnit("BLE-3"), NamedUnit("\tBLE-3"), true},
      {"MAC with colons and with hyphens in lower case", MacUnit("C0:22:33:44:00:01"),
       MacUnit("c0-22-33-44-00-01"), true},
      {"MAC with colons and bare", MacUnit("C0:22:33:44:00:01"), MacUnit("C02233440001"), true},
      {"MAC with blanks and full-width colons", MacUnit("C0 22 33 44 00 01"),
       MacUnit("C0\xEF\xBC\x9A"
               "22\xEF\xBC\x9A"
               "33\xEF\xBC\x9A"
               "44\xEF\xBC\x9A"
               "00\xEF\xBC\x9A"
               "01"),
       true},
      // Other bytes on the wire: other identities.
      {"minor 16 and 0x16", BeaconUnit(kUuid, "7", "16"), BeaconUnit(kUuid, "7", "0x16"), false},
      {"names differing in case", NamedUnit("BLE-3"), NamedUnit("ble-3"), false},
      {"names differing inside", NamedUnit("BLE 3"), NamedUnit("BLE  3"), false},
      {"MACs differing in one digit", MacUnit("C0:22:33:44:00:01"), MacUnit("C0:22:33:44:00:02"),
       false},
  };
  return pairs;
}
