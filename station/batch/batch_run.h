#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "station/batch/unit_job.h"
#include "station/batch/unit_source.h"
#include "station/plan/plan.h"
#include "station/report/report_file.h"
#include "station/wire/event_output.h"
#include "station/wire/exit_codes.h"
#include "station/wire/port_catalog.h"
#include "station/wire/unit_runner.h"

// What happens on a port between two of its units.
enum class Between {
  kEnter,   // the operator puts the next module on and presses Enter
  kDevice,  // the adapter goes away and comes back (modules with their own USB adapter)
  kNone,    // the next unit starts at once (automation)
};

struct BatchSetup {
  std::vector<ResolvedPort> ports;
  // The report already holds units: an earlier run may have been killed while a module was
  // still to answer it, so each port's first unit waits for a whole reply timeout of quiet.
  bool resumed = false;
  PacingOptions pacing;
  Between between = Between::kEnter;
  // With Between::kNone: a unit that failed after a line went out is run once more at once,
  // with the same values (where the source offers it).
  bool retrySame = false;
  // A port whose units failed this many times in a row takes no further unit: the module or
  // the adapter on it may be faulty, and each new unit would take (and, from a pool, put in
  // doubt) one more identity. A unit and its retries count once; a unit done starts the count
  // again. 0: a port never stops for this.
  int stopAfterFailedInRow = 0;
};

// Runs the source's units on the ports, one unit at a time per port and the ports in parallel,
// each port taking the next unit when it is ready. Every finished unit is one report line,
// written before the source hears of it; a port that cannot be opened hands its unit back and
// leaves the batch. After a unit failed with lines sent, a source that offers it lets the
// operator retry the same module with the same values (r at the prompt, or retrySame). A port
// whose units failed stopAfterFailedInRow times in a row leaves the batch and says why; the
// other ports go on, and the batch's end repeats it.
// Progress (one line per unit with the running count) goes to `progress`; operator prompts
// read `input`.
ExitCode RunBatch(const BatchSetup& setup, UnitSource& source, EventPrinter& printer,
                  ReportFile& report, std::FILE* progress, std::istream& input);
