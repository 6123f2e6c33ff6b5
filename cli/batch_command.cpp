#include "cli/batch_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>

#include "cli/argument_error.h"
#include "platform/console.h"
#include "station/batch/batch_files.h"
#include "station/batch/pool_batch.h"
#include "station/report/report_file.h"

namespace {

// What the first Ctrl+C of a batch says; a second one ends the program at once.
constexpr const char* kStopNotice =
    "bleconf-cli: stopping: the units on the wire finish and are recorded, no further unit "
    "starts (Ctrl+C again ends at once)\n";

// The options that only go together: a pool and a plan exclude each other, a pool needs a
// station, and what a station may do needs a pool.
std::optional<Failure> CheckOptions(const BatchCommand& command) {
  if (command.pool) {
    if (command.plan.planPath || command.plan.generate) {
      return BadArgument("--pool", "the identities come from the pool: give no --plan or --count");
    }
    if (command.station.empty()) {
      return BadArgument("--station",
                         "a batch from a pool needs --station NAME: the pool records which "
                         "station holds each identity");
    }
  } else if (!command.station.empty() || command.resume || command.retrySame) {
    return BadArgument(command.resume      ? "--resume"
                       : command.retrySame ? "--retry-same"
                                           : "--station",
                       "only with --pool");
  }
  if (command.retrySame && command.between != Between::kNone) {
    return BadArgument("--retry-same",
                       "goes with --no-prompt; at the Enter prompt, r and Enter retries a module");
  }
  if (command.stopAfterFailures) {
    if (command.between != Between::kNone) {
      return BadArgument("--stop-after-failures",
                         "goes with --no-prompt; between prompts the operator sees each failure "
                         "and ends the port's units with Ctrl-D");
    }
    if (*command.stopAfterFailures < 0) {
      return BadArgument("--stop-after-failures",
                         "is a count of failed units, 0 or more (0: a port never stops for them)");
    }
  }
  return std::nullopt;
}

// Failed units in a row that stop a port: only with --no-prompt, where no one is there to see
// them and the next unit starts at once on the same module.
int StopAfterFailures(const BatchCommand& command) {
  if (command.between != Between::kNone) return 0;
  return command.stopAfterFailures.value_or(kStopAfterFailuresDefault);
}

// The plan's rows; none from a pool, which gives its identities one unit at a time.
std::variant<std::vector<PlanRow>, Failure> LoadRows(const BatchCommand& command) {
  if (command.pool) return std::vector<PlanRow>{};
  return LoadPlan(command.plan);
}

// The adapters the arguments name, each once.
std::variant<std::vector<ResolvedPort>, Failure> ResolvePorts(
    const std::vector<std::string>& arguments, const SystemPaths& paths) {
  std::vector<ResolvedPort> ports;
  for (const std::string& argument : arguments) {
    auto resolved = ResolvePort(argument, paths);
    if (const std::string* why = std::get_if<std::string>(&resolved)) {
      return BadArgument("--port", *why);
    }
    ResolvedPort& port = std::get<ResolvedPort>(resolved);
    for (const ResolvedPort& earlier : ports) {
      if (earlier.devicePath == port.devicePath) {
        return BadArgument("--port", "'" + argument + "' is given twice");
      }
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

// Where the batch's units come from: the pool, or the plan's rows left to do.
std::variant<std::unique_ptr<UnitSource>, Failure> OpenSource(
    const BatchCommand& command, const std::vector<ResolvedPort>& ports,
    std::vector<PlanRow> rows) {
  if (!command.pool) {
    auto left = PlanRowsLeft(std::move(rows), command.reportPath, PrintedTo(stderr));
    if (const std::string* why = std::get_if<std::string>(&left)) {
      return BadArgument("--report", *why);
    }
    return std::move(std::get<std::unique_ptr<UnitSource>>(left));
  }
  return OpenPoolSource(
      {*command.pool, command.station, command.resume, command.plan.generated.reset}, ports,
      command.reportPath, PrintedTo(stderr));
}

}  // namespace

CommandResult RunBatchCommand(const BatchCommand& command, const SystemPaths& paths) {
  if (const std::optional<Failure> refused = CheckOptions(command)) return *refused;
  auto rows = LoadRows(command);
  if (const Failure* failure = std::get_if<Failure>(&rows)) return *failure;
  const auto pacing = ParsePacing(command.pacing);
  if (const Failure* failure = std::get_if<Failure>(&pacing)) return *failure;
  const auto ports = ResolvePorts(command.ports, paths);
  if (const Failure* failure = std::get_if<Failure>(&ports)) return *failure;
  const std::vector<ResolvedPort>& resolved = std::get<std::vector<ResolvedPort>>(ports);

  // Before the report is read and any port opened: a second run on the same report stops here.
  const auto lock = LockReport(command.reportPath);
  if (const std::string* why = std::get_if<std::string>(&lock))
    return BadArgument("--report", *why);
  const auto source =
      OpenSource(command, resolved, std::move(std::get<std::vector<PlanRow>>(rows)));
  if (const Failure* failure = std::get_if<Failure>(&source)) return *failure;
  const BatchSetup setup{.ports = resolved,
                         .resumed = ReportHoldsUnits(command.reportPath),
                         .pacing = std::get<PacingOptions>(pacing),
                         .between = command.between,
                         .retrySame = command.retrySame,
                         .stopAfterFailedInRow = StopAfterFailures(command)};
  const auto report = OpenReport(command.reportPath);
  if (const std::string* why = std::get_if<std::string>(&report)) {
    return BadArgument("--report", *why);
  }

  EventPrinter printer(command.output);
  CatchInterrupt(kStopNotice);
  const ExitCode code = RunBatch(setup, *std::get<std::unique_ptr<UnitSource>>(source), printer,
                                 *std::get<std::unique_ptr<ReportFile>>(report), stderr, std::cin);
  if (InterruptRequested() && code != ExitCode::kDone) {
    return Failure{code, "",
                   command.pool ? "stopped by the operator"
                                : "stopped by the operator; a rerun with the same report does "
                                  "the rows left"};
  }
  return code;
}
