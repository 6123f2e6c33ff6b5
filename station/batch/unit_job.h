#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "station/plan/unit_lines.h"
#include "station/wire/event_output.h"
#include "station/wire/exit_codes.h"
#include "station/wire/port_catalog.h"
#include "station/wire/unit_runner.h"

// One module on one port: what set is given, and what a batch takes from its plan.
struct UnitJob {
  ResolvedPort port;
  std::optional<int> row;  // the plan's row (batch); none for set
  UnitValues values;
  std::vector<UnitLine> lines;
  int quietBeforeMs = PortLink::kReplyGapMs;  // see RunUnit
};

struct UnitResult {
  ExitCode code = ExitCode::kDone;
  std::string failure;  // UTF-8; empty when done
  bool opened = false;  // false: the port could not be opened and nothing was sent
  bool sent = false;    // at least one line went out: the module may have taken it
  // The unit as the report holds it: time, port, device, adapter_serial, row, values, lines,
  // events, result, exit_code, failure, dropped_bytes.
  nlohmann::json record;
};

// The one place a unit is run, for set and batch alike: runs the unit on `link`, opening it
// first when it is not open, and prints the events as they happen and the outcome as one "unit"
// event. The link stays open for a unit that follows at once (see RunUnit), unless the unit lost
// the port or saw it fail: then it is closed, and the next unit opens it again. A link left
// open whose device has gone since is opened again, and the unit is not run (`opened` false)
// when that fails.
// `watch`, when given, sees every event as it happens too (the station window's steps).
UnitResult RunUnitJob(const UnitJob& job, const PacingOptions& pacing, EventPrinter& printer,
                      PortLink& link, const std::function<void(const UnitEvent&)>& watch = {});
// The same on a link of its own, closed after the unit.
UnitResult RunUnitJob(const UnitJob& job, const PacingOptions& pacing, EventPrinter& printer);
