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
  std::vector<PlannedLine> lines;
};

// Where a plan is wrong: line and column from 1 (column: the field's number in its row).
struct PlanError {
  int line = 0;
  int column = 0;
  std::string message;
};

// One identity, one module: the first row that gives a name or a MAC an earlier row gave
// (MACs compared by their hexadecimal digits, in any case), and which of the two it repeats.
enum class PlanIdentity { kName, kMac };
struct RepeatedIdentity {
  std::size_t index = 0;  // into the rows
  PlanIdentity identity = PlanIdentity::kName;
};
std::optional<RepeatedIdentity> FindRepeatedIdentity(const std::vector<PlanRow>& rows);
