/*
 * Runs one unit from a source and keeps report and source in step: RunUnitJob does the work, the
 * record goes to the report, and only then does the source learn the outcome.
 */
#include "station/batch/source_unit.h"

#include <utility>

SourceUnitEnd RunSourceUnit(const ResolvedPort& port, PortLink& link, BatchUnit unit,
                            int quietBeforeMs, const PacingOptions& pacing, UnitSource& source,
                            EventPrinter& printer, ReportFile& report,
                            const std::function<void(const UnitEvent&)>& watch) {
  const std::optional<int> planRow = unit.ticket ? std::nullopt : std::optional<int>(unit.row.row);
  UnitResult result = RunUnitJob({port, planRow, unit.row.values, unit.row.lines, quietBeforeMs},
                                 pacing, printer, link, watch);
  SourceUnitEnd end;
  if (!result.opened) {
    end.notOpened = result.failure;
    source.NotStarted(port, std::move(unit));
    return end;
  }
  if (unit.ticket) {
    result.record["identity"] = unit.ticket->identity;
    // Lets a later start match a leftover claim, by its token, to the outcome in the report.
    result.record["claim"] = unit.ticket->claim;
  }
  end.notRecorded = report.Append(result.record);
  source.Finished(unit, result);
  end.result = std::move(result);
  return end;
}
