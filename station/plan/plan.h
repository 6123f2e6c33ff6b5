#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/plan/unit_lines.h"

// One unit of a plan: its values and the lines they give.
struct PlanRow {
  int row = 0;  // the plan file's line, or the generated unit's number (from 1); 0 from a pool
  UnitValues values;
  std::vector<UnitLine> lines;
};

// Where a plan is wrong: line and column from 1 (column: the field's number in its row).
struct PlanError {
  int line = 0;
  int column = 0;
  std::string message;
};

// One identity, one module: the first row that gives a name, a MAC or an iBeacon triple an
// earlier row gave, compared by what the module receives (see KeyOf), which of the three it
// repeats, and the earlier row.
enum class PlanIdentity { kName, kMac, kBeacon };
struct RepeatedIdentity {
  std::size_t index = 0;    // into the rows
  std::size_t earlier = 0;  // the row it repeats
  PlanIdentity identity = PlanIdentity::kName;
};
std::optional<RepeatedIdentity> FindRepeatedIdentity(const std::vector<PlanRow>& rows);

// The repeated value as the earlier row gives it: "'BLE-3'", or for an iBeacon triple
// "'fda5…', 7, 16".
std::string RepeatedText(const RepeatedIdentity& repeated, const std::vector<PlanRow>& rows);
