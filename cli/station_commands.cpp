/*
 * Puts the station command group on the CLI11 app and runs its two subcommands: init turns
 * arguments into a station file on disk, check reads one back and prints its problems or a
 * summary. Constructing StationCommands binds the options to its fields; once the app has parsed,
 * Parsed tells whether init or check was chosen, and Run hands the filled fields to the function
 * for it. For init the arguments pass through SourceOf and StationOf, which build a StationFile in
 * memory or give a Failure naming the option at fault, and the output path is looked at only after
 * that. Both subcommands describe the source through SourceText.
 */
#include "cli/station_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "cli/argument_error.h"
#include "cli/exit_code_help.h"
#include "platform/file_system.h"
#include "station/line/station_file.h"
#include "station/pool/pool_factory.h"

namespace {

// The option of station init that gives a station file's field.
std::string OptionOfField(const std::string& field) {
  static const std::pair<std::string_view, std::string_view> kOptions[] = {
      {"source.pool", "--pool"},
      {"source.station", "--station"},
      {"source.plan", "--plan"},
      {"source.plan_encoding", "--plan-encoding"},
      {"source.report", "--report"},
      {"slots", "--slot"},
      {"pace", "--pace"},
      {"reply_timeout_ms", "--reply-timeout"},
      {"expect", "--expect"},
      {"probe.line", "--probe"},
      {"probe.expect", "--probe-expect"},
      {"log", "--log"},
  };
  // Each entry is compared with the start of the field only, so an indexed field such as
  // "slots[2]" still finds --slot, and "probe.expect" is not taken for "expect". The first entry
  // that fits wins, which makes the table's order matter.
  for (const auto& [prefix, option] : kOptions) {
    if (field.compare(0, prefix.size(), prefix) == 0) return std::string(option);
  }
  // No option fits the field: the problem is then laid to the arguments as a whole.
  return "arguments";
}

// The slot a --slot argument gives: N=PORT.
std::optional<StationSlot> SlotOf(const std::string& argument) {
  // The first '=' splits the argument, so a port may hold further ones. "3=usb:1-1.2:1.0" has it
  // at index 1: slot 3, port "usb:1-1.2:1.0".
  const std::size_t equals = argument.find('=');
  // No '=', no digit before it, or more than nine characters before it. Nine digits make 999999999
  // at most, which a 32-bit int holds, so the sum below needs no overflow check of its own.
  if (equals == std::string::npos || equals == 0 || equals > 9) return std::nullopt;
  StationSlot slot;
  for (std::size_t i = 0; i < equals; ++i) {
    if (argument[i] < '0' || argument[i] > '9') return std::nullopt;
    // Digits are added from the left: "12=COM5" gives 1, then 1 * 10 + 2 = 12. This counts on
    // StationSlot starting its number at 0. Leading zeros are accepted, so "01" is slot 1 as well.
    slot.slot = slot.slot * 10 + (argument[i] - '0');
  }
  // Only the split is done here: "1=" comes back as slot 1 with an empty port, not as nullopt.
  slot.port = argument.substr(equals + 1);
  return slot;
}

// The source: a pool and its station, or a plan; the options that go with the other refused.
std::variant<StationSource, Failure> SourceOf(const StationInitCommand& command) {
  StationSource source;
  source.report = command.report.value_or("");
  // Both at once are refused first, so that neither quietly wins over the other; from here on at
  // most one of them is set.
  if (command.pool && command.plan) {
    return BadArgument("--pool", "the identities come from the pool: give no --plan");
  }
  if (command.pool) {
    if (command.planEncoding) return BadArgument("--plan-encoding", "only with --plan");
    if (command.station.empty()) {
      return BadArgument("--station",
                         "a station from a pool needs --station NAME: the pool records which "
                         "station holds each identity");
    }
    source.units = StationPool{*command.pool, command.station};
    return source;
  }
  // Neither source is given. This is asked before the stray --station below, so --station NAME
  // alone is told to add a pool, not that it is out of place.
  if (!command.plan) {
    return BadArgument("arguments", "give --pool POOL --station NAME, or --plan FILE");
  }
  if (!command.station.empty()) return BadArgument("--station", "only with --pool");
  // Without --plan-encoding the plan keeps the encoding StationPlan starts with.
  StationPlan plan{*command.plan};
  if (command.planEncoding) {
    const std::optional<PlanEncoding> encoding = PlanEncodingNamed(*command.planEncoding);
    if (!encoding) {
      return BadArgument("--plan-encoding",
                         "'" + *command.planEncoding + "' is neither utf-8 nor cp936");
    }
    plan.encoding = *encoding;
  }
  source.units = std::move(plan);
  return source;
}

// The station the arguments describe, or the first rule they break, named by its option.
std::variant<StationFile, Failure> StationOf(const StationInitCommand& command) {
  StationFile file;
  auto source = SourceOf(command);
  // SourceOf's Failure already names its option and goes to the caller unchanged.
  if (const Failure* failure = std::get_if<Failure>(&source)) return *failure;
  file.source = std::move(std::get<StationSource>(source));
  file.reset = command.reset;
  // The command line marks --slot as required too; this check also covers a caller that fills a
  // StationInitCommand itself.
  if (command.slots.empty()) {
    return BadArgument("--slot", "at least one slot is needed: --slot 1=ttyUSB0");
  }
  for (const std::string& argument : command.slots) {
    const std::optional<StationSlot> slot = SlotOf(argument);
    if (!slot) {
      return BadArgument("--slot",
                         "'" + argument + "' is not N=PORT (1=ttyUSB0, 2=COM5, 3=usb:1-1.2:1.0)");
    }
    // One slot is added for each argument, in the same order, and a bad argument ends the
    // function: file.slots[i] therefore always comes from command.slots[i]. The message for a
    // slot's problem below depends on that.
    file.slots.push_back(*slot);
  }
  // Filled by position: the three values must stay in the order in which the pacing type declares
  // its members.
  file.pacing = {command.pacing.pace, command.pacing.replyTimeoutMs, command.pacing.expect};
  if (command.noProbe) {
    if (command.probe || command.probeExpect) {
      return BadArgument("--no-probe", "give no --probe or --probe-expect with it");
    }
    // An empty probe is how the file says that there is none; the reset also drops one that
    // StationFile might start with.
    file.probe.reset();
  } else {
    // Each half has its own default: --probe alone still expects "OK", and --probe-expect alone
    // still sends "AT".
    file.probe = StationProbe{command.probe.value_or("AT"), command.probeExpect.value_or("OK")};
  }
  file.sounds = !command.noSounds;
  file.columns = command.columns;
  file.log = command.log.value_or("");

  // Rules on the values themselves are left to StationFileProblems, run on the finished file. Only
  // its first problem is reported here, while RunStationCheck prints them all.
  const std::vector<StationProblem> problems = StationFileProblems(file);
  if (problems.empty()) return file;
  const StationProblem& first = problems.front();
  std::string message = first.message;
  if (first.field.rfind("slots[", 0) == 0) {  // the --slot argument it concerns
    // "slots[" is six characters long and stoul stops at the first character that is no digit: a
    // field "slots[2].port" leaves "2].port", so index 2, the third --slot argument. The index
    // counts from 0 and is not the slot's own number.
    const std::size_t index = std::stoul(first.field.substr(6));
    if (index < command.slots.size()) message = "'" + command.slots[index] + "': " + message;
  }
  return BadArgument(OptionOfField(first.field), message);
}

// Where the source's files are, for what init and check print.
std::string SourceText(const StationFile& file, const StationPaths& paths) {
  // Locations are taken from `paths`, while the station's name and the plan's encoding come from
  // the file.
  std::string text;
  if (const StationPool* pool = std::get_if<StationPool>(&file.source.units)) {
    text = "pool " + ShownPoolLocation(paths.pool) + " as station " + pool->station;
  } else {
    text = std::string("plan ") + paths.plan + " (" +
           NameOf(std::get<StationPlan>(file.source.units).encoding) + ")";
  }
  return text + ", report " + paths.report;
}

// The slots in file order, as "1 ttyUSB0, 2 COM5".
std::string SlotsText(const StationFile& file) {
  std::string text;
  for (const StationSlot& slot : file.slots) {
    if (!text.empty()) text += ", ";
    text += std::to_string(slot.slot) + " " + slot.port;
  }
  return text;
}

}  // namespace

// Every check comes before the write, so refused arguments leave an existing output file
// untouched.
CommandResult RunStationInit(const StationInitCommand& command, std::FILE* out) {
  const auto station = StationOf(command);
  if (const Failure* failure = std::get_if<Failure>(&station)) return *failure;
  const StationFile& file = std::get<StationFile>(station);
  switch (KindOfEntry(command.output)) {
    case EntryKind::kMissing:
      break;
    case EntryKind::kRegularFile:
      // --force only goes for a regular file; a folder or a device is refused below even with it.
      if (command.force) break;
      return BadArgument("--output", command.output + " exists: --force replaces it");
    case EntryKind::kOther:
      return BadArgument("--output", command.output + " is a folder or a device, not a file");
  }
  if (const std::optional<std::string> why = WriteStationFile(command.output, file)) {
    return BadArgument("--output", *why);
  }
  // The paths are worked out from the output file's own path, since relative ones count from the
  // station file's folder and not from the current one.
  std::fprintf(out, "wrote %s: %zu slot%s, %s\n", command.output.c_str(), file.slots.size(),
               file.slots.size() == 1 ? "" : "s",
               SourceText(file, PathsOf(file, command.output)).c_str());
  return ExitCode::kDone;
}

CommandResult RunStationCheck(const std::string& path, std::FILE* out, std::FILE* err) {
  const ReadStation read = ReadStationFile(path);
  std::vector<StationProblem> problems = read.problems;
  // The files the source names are looked at when the source itself reads well.
  const bool sourceRead = std::none_of(problems.begin(), problems.end(), [](const auto& problem) {
    // True for "source" itself and for every field under it. A problem elsewhere, in a slot say,
    // does not keep the source's files from being looked at, so one run shows both kinds.
    return problem.field.rfind("source", 0) == 0;
  });
  if (read.file && sourceRead) {
    for (StationProblem& problem : StationFilesProblems(*read.file, read.paths)) {
      problems.push_back(std::move(problem));
    }
  }
  // Each problem gets its own line on `err`; the Failure returned carries only their count.
  if (!problems.empty()) {
    for (const StationProblem& problem : problems) {
      std::fprintf(err, "bleconf-cli: %s: %s\n", path.c_str(), TextOf(problem).c_str());
    }
    return Failure{ExitCode::kBadArguments, path,
                   std::to_string(problems.size()) +
                       (problems.size() == 1 ? " problem" : " problems") +
                       ": the station cannot run as it is"};
  }
  // Reached only with no problems at all. It relies on ReadStationFile reporting at least one
  // problem whenever it gives no file.
  const StationFile& file = *read.file;
  std::fprintf(out, "%s: good\n", path.c_str());
  std::fprintf(out, "source: %s\n", SourceText(file, read.paths).c_str());
  std::fprintf(out, "log: %s\n", read.paths.log.c_str());
  std::fprintf(out, "slots: %s\n", SlotsText(file).c_str());
  std::fprintf(
      out, "pacing: %s, reply timeout %d ms, expect %s; %s\n", file.pacing.pace.c_str(),
      file.pacing.replyTimeoutMs, file.pacing.expect.c_str(),
      file.reset ? "each module restarted after it is configured" : "no restart after configuring");
  if (file.probe) {
    std::fprintf(out, "probe: %s, its answer matches %s\n", file.probe->line.c_str(),
                 file.probe->expect.c_str());
  } else {
    std::fprintf(out, "probe: none: the operator starts each slot\n");
  }
  std::fprintf(out, "sounds: %s\n", file.sounds ? "on" : "off");
  // 0 columns stands for no fixed number.
  if (file.columns > 0) {
    std::fprintf(out, "tiles: %d a row\n", file.columns);
  } else {
    std::fprintf(out, "tiles: as square a grid as the slots allow\n");
  }
  return ExitCode::kDone;
}

namespace {

// Sets `value` only when the option is given, so that the code above can tell an option left out
// from one given, and refuse those that do not go together. The callback keeps a reference:
// `value` must outlive the parsing.
CLI::Option* AddText(CLI::App& command, const std::string& name, std::optional<std::string>& value,
                     const std::string& help) {
  return command.add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, help);
}

}  // namespace

StationCommands::StationCommands(CLI::App& app) {
  CLI::App* station = app.add_subcommand(
      "station", "The station file the station window reads: write it once, check it");
  // Exactly one of init and check must follow "station".
  station->require_subcommand(1);
  station->footer(ExitCodesHelp({{ExitCode::kDone, "done"},
                                 {ExitCode::kBadArguments,
                                  "bad arguments, or a station file "
                                  "with problems (each is printed)"}}));

  // The app owns the subcommands and these are plain pointers into it, so the app must outlive
  // this object. The options write into init_ and checkPath_ by reference, so this object must
  // stay where it is until parsing is over.
  initApp_ = station->add_subcommand(
      "init",
      "Write a station file: where its units come from, its slots, pacing and presence probe. "
      "Relative paths in it are taken from the station file's folder");
  initApp_->add_option("-o,--output", init_.output, "the station file to write (JSON)")->required();
  AddText(*initApp_, "--pool", init_.pool,
          "identities from this pool: a SQLite file, or a postgresql:// URI without a password "
          "(libpq finds it in PGPASSWORD, the pgpass file or a service file)");
  // A plain string, unlike its neighbours: SourceOf takes an empty name as not given.
  initApp_->add_option("--station", init_.station,
                       "with --pool: this station's name, recorded with each claim");
  AddText(*initApp_, "--plan", init_.plan, "units from this CSV plan's rows instead");
  AddText(*initApp_, "--plan-encoding", init_.planEncoding,
          "with --plan: utf-8 (default) or cp936");
  AddText(*initApp_, "--report", init_.report,
          "the JSONL report, one line per unit; a station that was killed settles its units "
          "from it")
      ->required();
  initApp_->add_flag("--reset", init_.reset, "restart every module after it is configured");
  initApp_
      ->add_option("--slot", init_.slots,
                   "N=PORT: slot N's adapter, a port name (ttyUSB0, COM5) or usb:LOCATION "
                   "(repeat for each slot)")
      ->required();
  // The pacing options write straight over the values init_ starts with, so one left out keeps its
  // default.
  initApp_->add_option("--pace", init_.pacing.pace,
                       "window: the window's pauses (default); reply: each line waits for the "
                       "module's reply");
  initApp_->add_option("--reply-timeout", init_.pacing.replyTimeoutMs,
                       "with --pace reply: ms to wait for a reply (default 1000)");
  initApp_->add_option("--expect", init_.pacing.expect,
                       "with --pace reply: a good reply holds a match of this ECMAScript regular "
                       "expression (default OK)");
  AddText(*initApp_, "--probe", init_.probe,
          "the line sent to an idle slot about once a second to find a module there (default AT)");
  AddText(*initApp_, "--probe-expect", init_.probeExpect,
          "a module is there when the probe's answer matches this ECMAScript regular "
          "expression (default OK)");
  initApp_->add_flag("--no-probe", init_.noProbe,
                     "for modules that answer nothing before they are configured: the operator "
                     "starts each slot");
  initApp_->add_flag("--no-sounds", init_.noSounds, "the station window plays no sounds");
  initApp_->add_option("--columns", init_.columns,
                       "the station window's tiles a row, as the slots sit on the fixture (slots "
                       "in --slot order, row by row; default: as square a grid as they allow)");
  AddText(*initApp_, "--log", init_.log,
          "the station's log, rotated at 10 MiB (default: the report's path with .log after "
          "it)");
  initApp_->add_flag("--force", init_.force, "replace an existing station file");
  initApp_->footer(ExitCodesHelp({{ExitCode::kDone, "done: the station file is written"},
                                  {ExitCode::kBadArguments,
                                   "bad arguments, or the file cannot "
                                   "be written: nothing is written"}}));

  checkApp_ = station->add_subcommand(
      "check",
      "Read a station file and check what it names without touching a module: every problem, "
      "one a line");
  checkApp_->add_option("file", checkPath_, "the station file")->required();
  checkApp_->footer(ExitCodesHelp({{ExitCode::kDone, "the station file is good"},
                                   {ExitCode::kBadArguments,
                                    "bad arguments, or the station file "
                                    "has problems (each is printed)"}}));
}

bool StationCommands::Parsed() const {
  return initApp_->parsed() || checkApp_->parsed();
}

// Anything but init is taken as check, so this is to be called only once Parsed returned true.
CommandResult StationCommands::Run() const {
  if (initApp_->parsed()) return RunStationInit(init_, stdout);
  return RunStationCheck(checkPath_, stdout, stderr);
}
