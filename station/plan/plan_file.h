#pragma once

#include <string>
#include <variant>
#include <vector>

#include "station/plan/csv_plan.h"
#include "station/plan/plan.h"

// The rows of the CSV plan file at `path`, its bytes read as `encoding` says. Only a regular file
// of at most kMostFileBytes is read, and never waited for, so a FIFO or a device named as a plan is
// refused at once. Or the message (UTF-8) that names the file: "PATH:LINE:COLUMN: what is wrong",
// or "cannot read PATH: " and why (ReadFailureTextUtf8: a folder, no regular file, or the
// system's reason).
std::variant<std::vector<PlanRow>, std::string> ReadPlanFile(const std::string& path,
                                                             PlanEncoding encoding);
