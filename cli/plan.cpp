/*
 * Finds the first row whose name or MAC already occurred in an earlier row, in one pass over two
 * sets of values seen.
 */
#include "cli/plan.h"

#include <cctype>
#include <set>

namespace {

// The MAC as an identity: its hexadecimal digits, upper case.
std::string MacDigits(const std::string& mac) {
  std::string digits;
  for (const char c : mac) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return digits;
}

}  // namespace

std::optional<RepeatedIdentity> FindRepeatedIdentity(const std::vector<PlanRow>& rows) {
  std::set<std::string> names;
  std::set<std::string> macs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UnitValues& values = rows[i].values;
    // insert().second is false for a value already present. Names must match exactly, case
    // included; rows without one are skipped.
    if (values.name && !names.insert(*values.name).second) {
      return RepeatedIdentity{i, PlanIdentity::kName};
    }
    // Compared by digits, so "aa:bb" and "AA-BB" both count as "AABB".
    if (values.mac && !macs.insert(MacDigits(*values.mac)).second) {
      return RepeatedIdentity{i, PlanIdentity::kMac};
    }
  }
  return std::nullopt;
}
