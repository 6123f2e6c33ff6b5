// The CSV plan reader on arbitrary bytes, as a spreadsheet or another program may write them:
// it never crashes; every row it accepts carries the lines its values build; every refusal names
// a line and a column of the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "station/plan/csv_plan.h"
#include "station/plan/unit_lines.h"

namespace {

void CheckRefusal(const PlanError& error, std::string_view input) {
  const auto lines = static_cast<int>(std::count(input.begin(), input.end(), '\n') +
                                      std::count(input.begin(), input.end(), '\r') + 1);
  FUZZ_REQUIRE(error.line >= 1);
  FUZZ_REQUIRE(error.line <= lines);
  FUZZ_REQUIRE(error.column >= 1);
  FUZZ_REQUIRE(!error.message.empty());
}

void CheckRows(const std::vector<PlanRow>& rows) {
  for (const PlanRow& row : rows) {
    const auto planned = LinesOfUnit(row.values);
    FUZZ_REQUIRE(std::holds_alternative<std::vector<UnitLine>>(planned));
    const auto& lines = std::get<std::vector<UnitLine>>(planned);
    FUZZ_REQUIRE(lines.size() == row.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      FUZZ_REQUIRE(lines[i].bytes == row.lines[i].bytes);
      FUZZ_REQUIRE(lines[i].bytes.ends_with("\r\n"));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the encoding the plan is read in, as --plan-encoding does.
  const PlanEncoding encoding = (data[0] & 1) != 0 ? PlanEncoding::kCp936 : PlanEncoding::kUtf8;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto decoded = DecodePlan(bytes, encoding);
  if (const auto* error = std::get_if<PlanError>(&decoded)) {
    CheckRefusal(*error, bytes);
    return 0;
  }
  const std::string& text = std::get<std::string>(decoded);
  const auto parsed = ParseCsvPlan(text);
  if (const auto* error = std::get_if<PlanError>(&parsed)) {
    CheckRefusal(*error, text);
  } else {
    CheckRows(std::get<std::vector<PlanRow>>(parsed));
  }
  return 0;
}
