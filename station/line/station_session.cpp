#include "station/line/station_session.h"

#include <string_view>
#include <utility>

#include "station/batch/batch_files.h"
#include "station/batch/pool_batch.h"
#include "station/plan/plan_file.h"
#include "station/pool/pool_factory.h"
#include "station/wire/pacing_rules.h"

namespace {

using Problems = std::vector<std::string>;

// Each slot's port now; a slot whose adapter is not there gets no device, and shows as lost.
std::vector<RunSlot> SlotsOf(const StationFile& file, const SystemPaths& system,
                             std::vector<std::string>& missing) {
  // Read once, so that all slots are looked up in the same listing.
  const std::vector<PortDetails> ports = ReadPortDetails(system);
  std::vector<RunSlot> slots;
  for (const StationSlot& slot : file.slots) {
    auto found = FindSlotPort(slot.port, ports);
    if (const std::string* why = std::get_if<std::string>(&found)) {
      missing.push_back("slot " + std::to_string(slot.slot) + ": " + *why);
      // The slot keeps its place with an empty device path, which StationRun takes as an adapter
      // not there. A slot 2 on "COM5" that is not found becomes number 2, no device, name "COM5".
      slots.push_back({slot.slot, {slot.port, "", ""}, slot.port});
    } else {
      slots.push_back({slot.slot, std::get<ResolvedPort>(std::move(found)), slot.port});
    }
  }
  return slots;
}

std::vector<ResolvedPort> PortsOf(const std::vector<RunSlot>& slots) {
  std::vector<ResolvedPort> ports;
  for (const RunSlot& slot : slots) {
    // A missing adapter has no port to hand to the pool: three slots with one missing give two
    // ports.
    if (!slot.port.devicePath.empty()) ports.push_back(slot.port);
  }
  return ports;
}

// The source's progress lines, to the log and on to `progress`. They are bleconf-cli's own
// texts; the log is the station's, so it leaves out the program's name before them.
ProgressLines LoggedLines(LogFile& log, const ProgressLines& progress) {
  return [&log, progress](const std::string& line) {
    constexpr std::string_view kCliName = "bleconf-cli: ";
    log.Write(std::string_view(line).starts_with(kCliName) ? line.substr(kCliName.size()) : line);
    if (progress) progress(line);
  };
}

std::variant<std::unique_ptr<UnitSource>, std::string> SourceOf(const StationSession& session,
                                                                const ProgressLines& progress) {
  if (const auto* pool = std::get_if<StationPool>(&session.file.source.units)) {
    auto opened = OpenPoolSource({session.paths.pool, pool->station, false, session.file.reset},
                                 PortsOf(session.setup.slots), session.paths.report, progress);
    if (const Failure* failure = std::get_if<Failure>(&opened)) return failure->message;
    return std::move(std::get<std::unique_ptr<UnitSource>>(opened));
  }
  const auto& plan = std::get<StationPlan>(session.file.source.units);
  auto rows = ReadPlanFile(session.paths.plan, plan.encoding);
  if (std::string* why = std::get_if<std::string>(&rows)) return std::move(*why);
  return PlanRowsLeft(std::move(std::get<std::vector<PlanRow>>(rows)), session.paths.report,
                      progress);
}

}  // namespace

StationHeading HeadingOf(const StationFile& file, const std::string& stationFilePath) {
  StationHeading heading;
  const std::size_t folderEnd = stationFilePath.find_last_of("/\\");
  heading.fileName =
      folderEnd == std::string::npos ? stationFilePath : stationFilePath.substr(folderEnd + 1);
  if (const auto* pool = std::get_if<StationPool>(&file.source.units)) {
    heading.source = "pool " + ShownPoolLocation(pool->pool) + ", station " + pool->station;
  } else {
    heading.source = "plan " + std::get<StationPlan>(file.source.units).plan;
  }
  heading.probe = file.probe.has_value();
  heading.sounds = file.sounds;
  return heading;
}

std::variant<std::unique_ptr<StationSession>, Problems> OpenStation(
    const std::string& stationFilePath, const SystemPaths& system, const ProgressLines& progress) {
  ReadStation read = ReadStationFile(stationFilePath);
  if (!read.Good()) {
    Problems problems;
    for (const StationProblem& problem : read.problems) problems.push_back(TextOf(problem));
    return problems;
  }
  auto session = std::make_unique<StationSession>();
  session->file = std::move(*read.file);
  session->paths = std::move(read.paths);
  const StationFile& file = session->file;

  auto pacing = CheckPacing(file.pacing);
  if (auto* refusals = std::get_if<std::vector<PacingRefusal>>(&pacing)) {
    Problems problems;
    for (const PacingRefusal& refusal : *refusals) problems.push_back(refusal.message);
    return problems;
  }
  session->setup.pacing = std::get<PacingOptions>(std::move(pacing));
  if (file.probe) {
    auto expect = CompileExpect(file.probe->expect);
    if (std::string* why = std::get_if<std::string>(&expect)) return Problems{"probe: " + *why};
    session->setup.probe = ProbeRule{file.probe->line, std::get<std::regex>(std::move(expect))};
  }
  session->setup.slots = SlotsOf(file, system, session->missing);
  session->setup.system = system;

  // Before the report is read and any port opened: a second run on the same report stops here.
  auto lock = LockReport(session->paths.report);
  if (std::string* why = std::get_if<std::string>(&lock)) return Problems{*why};
  session->reportLock = std::get<std::unique_ptr<FileLock>>(std::move(lock));
  session->log = std::make_unique<LogFile>(session->paths.log);
  LogFile& log = *session->log;
  log.Write("the station " + stationFilePath + " opens");
  for (const std::string& missing : session->missing) log.Write(missing);
  const auto cannotRun = [&log](const std::string& why) {
    log.Write("the station cannot run: " + why);
    return Problems{why};
  };
  session->setup.resumed = ReportHoldsUnits(session->paths.report);
  auto source = SourceOf(*session, LoggedLines(log, progress));
  if (std::string* why = std::get_if<std::string>(&source)) return cannotRun(*why);
  session->source = std::get<std::unique_ptr<UnitSource>>(std::move(source));
  auto report = OpenReport(session->paths.report);
  if (std::string* why = std::get_if<std::string>(&report)) return cannotRun(*why);
  session->report = std::get<std::unique_ptr<ReportFile>>(std::move(report));
  return session;
}
