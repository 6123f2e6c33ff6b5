#include "cli/commands.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "cli/argument_error.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "station/batch/plan_source.h"
#include "station/batch/pool_batch.h"

namespace {

std::optional<PacingOptions> Pacing(const PacingArguments& arguments) {
  PacingOptions pacing;
  if (arguments.pace == "window") {
    pacing.pace = Pace::kWindow;
  } else if (arguments.pace == "reply") {
    pacing.pace = Pace::kReply;
  } else {
    BadArgument("--pace", "'" + arguments.pace + "' is neither window nor reply");
    return std::nullopt;
  }
  if (arguments.replyTimeoutMs < 1 || arguments.replyTimeoutMs > 600'000) {
    BadArgument("--reply-timeout", "must be from 1 to 600000 ms");
    return std::nullopt;
  }
  pacing.replyTimeoutMs = arguments.replyTimeoutMs;
  try {
    pacing.expect = std::regex(arguments.expect);
  } catch (const std::regex_error& error) {
    BadArgument("--expect", "not a valid regular expression: " + std::string(error.what()));
    return std::nullopt;
  }
  return pacing;
}

// What the first Ctrl+C of a batch says; a second one ends the program at once.
constexpr const char* kStopNotice =
    "bleconf-cli: stopping: the units on the wire finish and are recorded, no further unit "
    "starts (Ctrl+C again ends at once)\n";

// Takes the report's lock for this run. Nothing when it is ours now; otherwise the exit code,
// the message printed: another run holds it, or it cannot be taken.
std::optional<ExitCode> LockReport(FileLock& lock, const std::string& path) {
  switch (lock.Lock(path)) {
    case FileLock::Result::kLocked:
      return std::nullopt;
    case FileLock::Result::kFailed:
      return BadArgument("--report", "cannot write " + path + ": " + lock.Cause());
    case FileLock::Result::kHeld:
      break;
  }
  const FileLock::Holder& holder = lock.HeldBy();
  std::string who = "another run";
  if (holder.pid != 0) {
    who += " (process " + std::to_string(holder.pid);
    if (!holder.program.empty()) who += ", " + holder.program;
    who += ")";
  }
  return BadArgument("--report", path + " is in use by " + who +
                                     "; one report belongs to one run at a time: nothing was "
                                     "sent");
}

std::string Field(const std::string& text) {
  return text.empty() ? "-" : text;
}

}  // namespace

ExitCode RunList(const ListCommand& command, const SystemPaths& paths) {
  const std::vector<ListedPort> ports = ListPorts(paths, command.all);
  if (command.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedPort& port : ports) {
      const PortDetails& d = port.details;
      list.push_back({{"port", d.name},
                      {"device", d.devicePath},
                      {"description", port.description},
                      {"driver", d.driver},
                      {"vendor_id", d.vendorId},
                      {"product_id", d.productId},
                      {"serial_number", d.serialNumber},
                      {"by_id", d.byIdLink}});
    }
    std::printf("%s\n", JsonLine(list).c_str());
  } else {
    for (const ListedPort& port : ports) {
      const PortDetails& d = port.details;
      std::printf("%s\t%s\t%s", d.name.c_str(), d.devicePath.c_str(), port.description.c_str());
      if (command.all) {
        const std::string usb = d.vendorId.empty() ? "-" : d.vendorId + ":" + d.productId;
        std::printf("\t%s\t%s\t%s\t%s", Field(d.driver).c_str(), usb.c_str(),
                    Field(d.serialNumber).c_str(), Field(d.byIdLink).c_str());
      }
      std::printf("\n");
    }
  }
  if (ports.empty()) {
    std::fprintf(stderr, "%s\n",
                 command.all ? "no serial port found"
                             : "no USB serial adapter found; bleconf-cli list --all shows "
                               "every serial port");
  }
  return ExitCode::kDone;
}

ExitCode RunSet(const SetCommand& command, const SystemPaths& paths) {
  const auto planned = PlanUnit(command.values);
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
    return BadArgument(OptionOf(refusal->field), refusal->message);
  }
  const std::optional<PacingOptions> pacing = Pacing(command.pacing);
  if (!pacing) return ExitCode::kBadArguments;
  const auto resolved = ResolvePort(command.port, paths);
  if (const std::string* why = std::get_if<std::string>(&resolved)) {
    return BadArgument("--port", *why);
  }
  const ResolvedPort& port = std::get<ResolvedPort>(resolved);

  EventPrinter printer(command.output);
  const UnitResult result =
      RunUnitJob({port, std::nullopt, command.values, std::get<std::vector<PlannedLine>>(planned)},
                 *pacing, printer);
  if (result.code != ExitCode::kDone) {
    std::fprintf(stderr, "bleconf-cli: %s: %s\n", port.label.c_str(), result.failure.c_str());
  }
  return result.code;
}

ExitCode RunBatchCommand(const BatchCommand& command, const SystemPaths& paths) {
  BatchSetup setup;
  std::vector<PlanRow> rows;
  if (command.pool) {
    if (command.plan.planPath || command.plan.generate) {
      return BadArgument("--pool", "the identities come from the pool: give no --plan or --count");
    }
    if (command.station.empty()) {
      return BadArgument("--station",
                         "a batch from a pool needs --station NAME: the pool records which "
                         "station holds each identity");
    }
  } else {
    if (!command.station.empty() || command.resume || command.retrySame) {
      return BadArgument(command.resume      ? "--resume"
                         : command.retrySame ? "--retry-same"
                                             : "--station",
                         "only with --pool");
    }
    auto loaded = LoadPlan(command.plan);
    if (const ExitCode* refused = std::get_if<ExitCode>(&loaded)) return *refused;
    rows = std::move(std::get<std::vector<PlanRow>>(loaded));
  }
  if (command.retrySame && command.between != Between::kNone) {
    return BadArgument("--retry-same",
                       "goes with --no-prompt; at the Enter prompt, r and Enter retries a module");
  }
  const std::optional<PacingOptions> pacing = Pacing(command.pacing);
  if (!pacing) return ExitCode::kBadArguments;
  setup.pacing = *pacing;
  setup.between = command.between;
  setup.retrySame = command.retrySame;

  for (const std::string& argument : command.ports) {
    const auto resolved = ResolvePort(argument, paths);
    if (const std::string* why = std::get_if<std::string>(&resolved)) {
      return BadArgument("--port", *why);
    }
    for (const ResolvedPort& earlier : setup.ports) {
      if (earlier.devicePath == std::get<ResolvedPort>(resolved).devicePath) {
        return BadArgument("--port", "'" + argument + "' is given twice");
      }
    }
    setup.ports.push_back(std::get<ResolvedPort>(resolved));
  }

  // Before the report is read and any port opened: a second run on the same report stops here.
  FileLock reportLock;
  if (const std::optional<ExitCode> refused = LockReport(reportLock, command.reportPath)) {
    return *refused;
  }
  std::unique_ptr<UnitSource> source;
  if (command.pool) {
    auto opened = OpenPoolSource(
        {*command.pool, command.station, command.resume, command.plan.generated.reset}, setup.ports,
        command.reportPath, stderr);
    if (const Failure* failure = std::get_if<Failure>(&opened)) return Told(*failure);
    source = std::move(std::get<std::unique_ptr<UnitSource>>(opened));
  } else {
    const auto done = ReadDoneUnits(command.reportPath);
    if (const std::string* why = std::get_if<std::string>(&done)) {
      return BadArgument("--report", *why);
    }
    const std::set<std::string>& doneKeys = std::get<std::set<std::string>>(done);
    std::vector<PlanRow> left;
    int skipped = 0;
    for (PlanRow& row : rows) {
      if (doneKeys.count(UnitKey(row.values)) != 0) {
        ++skipped;
      } else {
        left.push_back(std::move(row));
      }
    }
    std::fprintf(stderr, "bleconf-cli: %zu units to do, %d already done by an earlier run\n",
                 left.size(), skipped);
    source = std::make_unique<PlanSource>(std::move(left), skipped);
  }
  std::error_code noSize;
  const auto reportSize = std::filesystem::file_size(command.reportPath, noSize);
  setup.resumed = !noSize && reportSize > 0;
  ReportFile report;
  if (const std::optional<std::string> reason = report.Open(command.reportPath)) {
    return BadArgument("--report", "cannot write " + command.reportPath + ": " + *reason);
  }
  EventPrinter printer(command.output);
  CatchInterrupt(kStopNotice);
  const ExitCode code = RunBatch(setup, *source, printer, report, stderr, std::cin);
  if (InterruptRequested() && code != ExitCode::kDone) {
    std::fprintf(stderr, "%s\n",
                 command.pool ? "bleconf-cli: stopped by the operator"
                              : "bleconf-cli: stopped by the operator; a rerun with the same "
                                "report does the rows left");
  }
  return code;
}
