#include "station/plan/plan.h"

#include "station/identity/identity_text.h"

#include <set>

std::optional<RepeatedIdentity> FindRepeatedIdentity(const std::vector<PlanRow>& rows) {
  std::set<std::string> names;
  std::set<std::string> macs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UnitValues& values = rows[i].values;
    if (values.name && !names.insert(*values.name).second) {
      return RepeatedIdentity{i, PlanIdentity::kName};
    }
    if (values.mac && !macs.insert(UpperHexDigits(*values.mac)).second) {
      return RepeatedIdentity{i, PlanIdentity::kMac};
    }
  }
  return std::nullopt;
}
