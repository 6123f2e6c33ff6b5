#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_result.h"
#include "cli/pacing_arguments.h"
#include "cli/plan_input.h"
#include "platform/system_ports.h"
#include "station/batch/batch_run.h"
#include "station/wire/event_output.h"

// With --no-prompt, a port whose units failed this many times in a row takes no further unit.
constexpr int kStopAfterFailuresDefault = 3;

// What batch is given, once the command line is parsed. Texts are UTF-8.
struct BatchCommand {
  std::vector<std::string> ports;
  PlanArguments plan;
  std::optional<std::string> pool;  // the identities come from this pool instead of a plan
  std::string station;              // with a pool: who claims them
  bool resume = false;              // with a pool: send a restarted station's claims again
  bool retrySame = false;           // with a pool and --no-prompt: retry a failed module once
  std::string reportPath;
  PacingArguments pacing;
  OutputMode output = OutputMode::kText;
  Between between = Between::kEnter;
  // With --no-prompt: failed units in a row that stop a port (0: never); none: the default.
  std::optional<int> stopAfterFailures;
};

// Runs the batch: its options checked, its rows loaded, its ports resolved and its report
// locked before any port is opened. Ends in the highest exit code of its units, which print
// their own outcomes, or in the failure that kept it from running or stopped it.
CommandResult RunBatchCommand(const BatchCommand& command, const SystemPaths& paths);
