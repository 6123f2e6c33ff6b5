#pragma once

#include <functional>
#include <optional>
#include <string>

#include "station/batch/unit_job.h"
#include "station/batch/unit_source.h"
#include "station/report/report_file.h"
#include "station/wire/event_output.h"
#include "station/wire/port_link.h"

// What became of one unit of a source.
struct SourceUnitEnd {
  // None when the port could not be opened: nothing was sent and the unit went back to the
  // source; `failure` of the attempt is in `notOpened`.
  std::optional<UnitResult> result;
  std::string notOpened;
  // Set when the unit's record could not be written to the report: the system's reason.
  std::optional<std::string> notRecorded;
};

// The one way a unit of a source is run, for bleconf-cli batch and the station window alike:
// runs it on the link (opening it when it is closed), writes its record to the report first (a
// result the pool has not taken yet is never lost), then tells the source how it ended; a port
// that does not open gives the unit back to the source.
SourceUnitEnd RunSourceUnit(const ResolvedPort& port, PortLink& link, BatchUnit unit,
                            int quietBeforeMs, const PacingOptions& pacing, UnitSource& source,
                            EventPrinter& printer, ReportFile& report,
                            const std::function<void(const UnitEvent&)>& watch = {});

// How the progress lines name a unit: "identity 12 (U-01)" from a pool, "row 3 (U-01)" from a
// plan.
std::string UnitName(const BatchUnit& unit);

// The progress line of a unit that ran (`end.result` is set), named `name`: "ttyUSB0: row 3
// (U-01): done   [done 5, failed 1, left 7]", the failure in place of "done", and what the
// report lacks when the unit is not on record. `done` and `failed` count the units of this run
// so far, this one with them; the source adds the earlier run's and what is left.
std::string UnitEndLine(const ResolvedPort& port, const std::string& name, const SourceUnitEnd& end,
                        int done, int failed, UnitSource& source);
