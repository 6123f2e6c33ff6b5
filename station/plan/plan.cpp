/*
 * Finds the first row that repeats an identity, and words the repeated value for the error
 * message. Both plan sources call it once all their rows are built.
 */
#include "station/plan/plan.h"

#include <map>

#include "station/identity/identity_key.h"

std::optional<RepeatedIdentity> FindRepeatedIdentity(const std::vector<PlanRow>& rows) {
  std::map<std::string, std::size_t> names;
  std::map<std::string, std::size_t> macs;
  std::map<std::string, std::size_t> beacons;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IdentityKey key = KeyOf(rows[i].values);
    const std::pair<std::map<std::string, std::size_t>*, const std::optional<std::string>*>
        parts[] = {{&names, &key.name}, {&macs, &key.mac}, {&beacons, &key.beacon}};
    // The order of parts must match PlanIdentity, as the index is cast to it; a row repeating both
    // name and MAC is reported for its name.
    for (std::size_t part = 0; part < std::size(parts); ++part) {
      const auto& [seen, value] = parts[part];
      // Rows that lack this identity do not clash with each other.
      if (!*value) continue;
      // emplace keeps an existing entry, so on a repeat earlier->second is the row that gave the
      // value first.
      const auto [earlier, fresh] = seen->emplace(**value, i);
      if (!fresh) return RepeatedIdentity{i, earlier->second, static_cast<PlanIdentity>(part)};
    }
  }
  return std::nullopt;
}

std::string RepeatedText(const RepeatedIdentity& repeated, const std::vector<PlanRow>& rows) {
  const UnitValues& values = rows[repeated.earlier].values;
  switch (repeated.identity) {
    case PlanIdentity::kName:
      return "'" + values.name.value_or("") + "'";
    case PlanIdentity::kMac:
      return "'" + values.mac.value_or("") + "'";
    case PlanIdentity::kBeacon:
      break;
  }
  return "'" + values.uuid.value_or("") + "', " + values.major.value_or("") + ", " +
         values.minor.value_or("");
}
