#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_lock.h"
#include "platform/system_ports.h"
#include "station/batch/unit_source.h"
#include "station/line/log_file.h"
#include "station/line/station_file.h"
#include "station/line/station_heading.h"
#include "station/line/station_run.h"
#include "station/report/report_file.h"
#include "station/wire/event_output.h"

// A station file opened for work: its report locked and open, its source of identities, and
// the engine's setup, each slot with the port its adapter has now, and the station's log. What
// the station window runs; it holds everything for as long as the station runs.
struct StationSession {
  StationFile file;
  StationPaths paths;
  // Opened once the report is locked (a second window on the station writes nothing to it);
  // the source's progress lines go to it as long as the source lives.
  std::unique_ptr<LogFile> log;
  std::unique_ptr<FileLock> reportLock;
  std::unique_ptr<ReportFile> report;
  std::unique_ptr<UnitSource> source;
  StationRunSetup setup;
  // Slots whose adapter is not there now, each as "slot N: why": they show as lost.
  std::vector<std::string> missing;
};

// Opens the station the file at the UTF-8 path describes, the same way bleconf-cli batch opens a
// run: the report locked first (a second window or batch on it stops here), a pool's leftovers
// of a killed run settled as a restarted batch settles them, a plan's rows the report shows as
// done left out. The source's progress lines (leftovers settled, the pool away) go to the log
// and to `progress`. Or every reason it cannot, one a line; those after the lock are logged
// too, with the slots whose adapter is missing.
std::variant<std::unique_ptr<StationSession>, std::vector<std::string>> OpenStation(
    const std::string& stationFilePath, const SystemPaths& system,
    const ProgressLines& progress = {});

// What the window says of the station: the file's name (without its folder), where identities
// come from ("pool line7.db, station st-03", "plan units.csv"), whether a probe finds modules,
// and whether results are heard.
StationHeading HeadingOf(const StationFile& file, const std::string& stationFilePath);
