#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/plan_input.h"
#include "platform/system_ports.h"
#include "station/batch/batch_run.h"
#include "station/batch/unit_job.h"
#include "station/plan/csv_plan.h"
#include "station/plan/generated_plan.h"
#include "station/plan/unit_lines.h"
#include "station/wire/event_output.h"
#include "station/wire/exit_codes.h"
#include "station/wire/unit_runner.h"

// What the three commands are given, once the command line is parsed. Texts are UTF-8.

struct ListCommand {
  bool all = false;
  bool json = false;
};

struct PacingArguments {
  std::string pace = "window";
  int replyTimeoutMs = 1000;
  std::string expect = "OK";
};

struct SetCommand {
  std::string port;
  UnitValues values;
  PacingArguments pacing;
  OutputMode output = OutputMode::kText;
};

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
};

ExitCode RunList(const ListCommand& command, const SystemPaths& paths);
ExitCode RunSet(const SetCommand& command, const SystemPaths& paths);
ExitCode RunBatchCommand(const BatchCommand& command, const SystemPaths& paths);
