#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/unit_plan.h"

// One unit of a batch: its values and the lines they give.
struct PlanRow {
  int row = 0;  // the plan file's line, or the generated unit's number (from 1)
  UnitValues values;
  std::vector<PlannedLine> lines;
};

// Where a plan is wrong: line and column from 1 (column: the field's number in its row).
struct PlanError {
  int line = 0;
  int column = 0;
  std::string message;
};

// How a plan file's bytes are written: UTF-8 (a byte-order mark allowed), or code page 936 as
// spreadsheets on Chinese Windows save CSV.
enum class PlanEncoding { kUtf8, kCp936 };

// The plan's text as UTF-8: a UTF-8 plan as it is once checked, a code page 936 plan converted
// by the tool's code page functions. The error names the first line (and field) that is not
// valid in the encoding.
std::variant<std::string, PlanError> DecodePlan(std::string_view bytes, PlanEncoding encoding);

// A CSV plan: a header naming any of the columns name, mac, uuid, major, minor, reset (in any
// order, any case), then one row per module. Fields are separated by commas and may be quoted
// ("" for a quote inside); an empty field gives no value; reset is 1/yes/true or 0/no/false
// or empty. Every row is checked as a unit's values are, so a plan that parses sends nothing
// the window would refuse.
std::variant<std::vector<PlanRow>, PlanError> ParseCsvPlan(std::string_view text);

// Rows made from a count: the name from a pattern whose run of '#' becomes the unit's number,
// zero-padded to the run's length; the MAC from a first address and a step; the minor from
// a first number and a step; the UUID and major the same for every unit.
struct GeneratedPlan {
  int count = 0;
  long firstNumber = 1;
  std::optional<std::string> namePattern;
  std::optional<std::string> firstMac;
  long long macStep = 1;
  std::optional<std::string> uuid;
  std::optional<std::string> major;
  std::optional<long> firstMinor;
  long minorStep = 1;
  bool reset = false;
};

// The rows, or the refusal naming the option (without its dashes) at fault.
std::variant<std::vector<PlanRow>, Refusal> GeneratePlan(const GeneratedPlan& plan);
