#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_lock.h"
#include "station/batch/unit_source.h"
#include "station/plan/plan.h"
#include "station/report/report_file.h"
#include "station/wire/event_output.h"

// What a run of units does with its report and its plan before the first unit, for bleconf-cli
// batch and the station window alike. Each gives what it opened, or why not (UTF-8, one line).

// The report's lock, held for the run: refused while another run holds it, so that a second
// run on the same report stops before it reads the report or opens a port.
std::variant<std::unique_ptr<FileLock>, std::string> LockReport(const std::string& path);

// The plan's rows that the report does not show as done, as the run's units; one line to
// `progress` says how many are left and how many an earlier run did.
std::variant<std::unique_ptr<UnitSource>, std::string> PlanRowsLeft(std::vector<PlanRow> rows,
                                                                    const std::string& reportPath,
                                                                    const ProgressLines& progress);

// True when the report already holds units: an earlier run may have been killed while a module
// still had to answer it (see BatchSetup::resumed).
bool ReportHoldsUnits(const std::string& path);

// The report, open for appending.
std::variant<std::unique_ptr<ReportFile>, std::string> OpenReport(const std::string& path);
