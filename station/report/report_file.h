#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "station/identity/unit_values.h"

// A unit's values as the report holds them: only those given.
nlohmann::json ValuesJson(const UnitValues& values);

// What identifies a unit across runs: the identity the module receives (see KeyOf), and whether
// it ends with a reset; two spellings of one identity are one unit.
std::string UnitKey(const UnitValues& values);

// The keys of the units an existing report shows as done. A missing report has none; a line
// that is not a JSON object (a run killed while writing it) is passed over. The message
// (UTF-8, ending in the system's reason) when the report exists and cannot be read.
std::variant<std::set<std::string>, std::string> ReadDoneUnits(const std::string& path);

// What the report holds of a pool's claim: whether its unit was done, and whether a line of it
// went out.
struct ClaimOutcome {
  bool done = false;
  bool sent = false;
};

// The outcomes of the claims an existing report shows, by claim token; read as ReadDoneUnits.
std::variant<std::map<std::string, ClaimOutcome>, std::string> ReadClaimOutcomes(
    const std::string& path);

// The report of a batch, one JSON object per unit and line, appended as each unit ends and
// flushed at once, so a killed run loses no finished unit. Appends from any thread.
class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Nothing when done; otherwise the system's reason (UTF-8), as in "Permission denied".
  std::optional<std::string> Open(const std::string& path);
  std::optional<std::string> Append(const nlohmann::json& unit);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};
