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

std::string UnitName(const BatchUnit& unit) {
  std::string name = unit.ticket ? "identity " + std::to_string(unit.ticket->identity)
                                 : "row " + std::to_string(unit.row.row);
  if (unit.row.values.name) name += " (" + *unit.row.values.name + ")";
  return name;
}

std::string UnitEndLine(const ResolvedPort& port, const std::string& name, const SourceUnitEnd& end,
                        int done, int failed, UnitSource& source) {
  const UnitResult& result = *end.result;
  return port.label + ": " + name + ": " +
         (result.code == ExitCode::kDone ? "done" : result.failure) +
         (end.notRecorded
              ? " (NOT RECORDED: the report cannot be written: " + *end.notRecorded + ")"
              : "") +
         "   [done " + std::to_string(done + source.EarlierDone()) + ", failed " +
         std::to_string(failed) + source.LeftText() + "]";
}
