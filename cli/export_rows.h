#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/pool/identity_pool.h"

// The rows `pool export` prints and the line's page offers for download: one JSON object a
// line (jsonl) or one CSV line with a header of the columns, the same columns either way.

// An identity's columns, in order: its values, its state and its last claim.
const std::vector<std::string>& IdentityColumns();
// An event's columns, in order: which identity, when, from which state to which, why, the claim
// it concerns, and the kind of failure that ended a unit (a CauseCode; null on other events).
const std::vector<std::string>& EventColumns();

// An identity as a row: a column without a value is null (CSV: empty).
nlohmann::json IdentityRow(const IdentityRecord& record);
nlohmann::json EventRow(const PoolEvent& event);

// The CSV header of `columns`, and a row's CSV line in that order; without a line break.
std::string CsvHeader(const std::vector<std::string>& columns);
std::string CsvLine(const nlohmann::json& row, const std::vector<std::string>& columns);
