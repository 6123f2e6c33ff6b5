#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "station/plan/plan.h"

// How a plan file's bytes are written: UTF-8 (a byte-order mark allowed), or code page 936 as
// spreadsheets on Chinese Windows save CSV.
enum class PlanEncoding { kUtf8, kCp936 };

// The encoding a person names: "utf-8" or "cp936", in any case; nothing for another name.
std::optional<PlanEncoding> PlanEncodingNamed(std::string_view name);
// The encoding's name as PlanEncodingNamed takes it: "utf-8" or "cp936".
const char* NameOf(PlanEncoding encoding);

// The plan's text as UTF-8: a UTF-8 plan as it is once checked, a code page 936 plan converted
// by the tool's code page functions. The error names the first line (and field) that is not
// valid in the encoding.
std::variant<std::string, PlanError> DecodePlan(std::string_view bytes, PlanEncoding encoding);

// A CSV plan: a header naming any of the columns name, mac, uuid, major, minor, reset (in any
// order, any case), then one row per module. Fields are separated by commas and may be quoted
// ("" for a quote inside); an empty field gives no value; reset is 1/yes/true or 0/no/false
// or empty. Every row is checked as a unit's values are, so a plan that parses sends nothing
// the window would refuse; no two rows may give the same name or MAC.
std::variant<std::vector<PlanRow>, PlanError> ParseCsvPlan(std::string_view text);
