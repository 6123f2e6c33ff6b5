// bleconf-cli: the window's configuration from scripts and production lines: list the ports,
// set one module, or configure a batch of modules on several adapters at once.
#include <CLI/CLI.hpp>

#include "cli/batch_command.h"
#include "cli/command_result.h"
#include "cli/commands.h"
#include "cli/exit_code_help.h"
#include "cli/pool_commands.h"
#ifdef BLECONF_SERVE
#include "cli/serve_command.h"
#endif
#include "cli/station_commands.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "text/tool_error.h"

namespace {

constexpr std::string_view kBatchEnds =
    "A batch exits with the highest code of its units; 1 when rows are left undone otherwise.\n";
constexpr std::string_view kPortMapUnread = "the system's port map cannot be read";
constexpr std::string_view kPoolSays = "the identity pool refuses (its reason is printed)";

// Declares the pacing and output options that set and batch share. CLI11 writes through these
// references while it parses, so both targets must outlive app.parse. An option that is not given
// leaves its target untouched, which is how the defaults in the structs survive.
void AddPacing(CLI::App& command, PacingArguments& pacing, OutputMode& output) {
  command.add_option("--pace", pacing.pace,
                     "window: the window's pauses, for any module (default); reply: each line "
                     "waits for the module's reply, the next goes out at once");
  command.add_option("--reply-timeout", pacing.replyTimeoutMs,
                     "with --pace reply: ms to wait for a reply (default 1000)");
  command.add_option("--expect", pacing.expect,
                     "with --pace reply: a good reply holds a match of this ECMAScript regular "
                     "expression (default OK)");
  // --quiet and --json set the same variable, so a run has one output mode, never a mix of both.
  command.add_flag_function(
      "-q,--quiet", [&output](std::int64_t) { output = OutputMode::kQuiet; },
      "print no line or reply");
  command.add_flag_function(
      "--json", [&output](std::int64_t) { output = OutputMode::kJson; },
      "print one JSON object per event");
}

// Binds an option to an optional text that stays without a value unless the option is given.
// CheckOptions relies on that difference when it asks whether a plan or a pool was named. The
// lambda keeps a reference to value, which must therefore live until app.parse is over.
void AddStringOption(CLI::App& command, const std::string& name, std::optional<std::string>& value,
                     const std::string& help) {
  command.add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, help);
}

// Where rows come from: a plan file, or a count with the values' patterns (batch, pool add).
void AddPlanOptions(CLI::App& command, PlanArguments& plan, const std::string& countWhat) {
  // Nothing here tells CLI11 which of these options go together. For batch, CheckOptions refuses
  // --pool beside --plan or --count, and LoadPlan receives the rest as given.
  AddStringOption(command, "--plan", plan.planPath,
                  "CSV file: a header with any of name,mac,uuid,major,minor,reset, then one "
                  "row per module");
  command.add_option("--plan-encoding", plan.planEncoding,
                     "utf-8 (default; a byte-order mark is skipped) or cp936 (a CSV saved by a "
                     "spreadsheet on Chinese Windows)");
  // --count sets two fields: the number, and the generate flag by which CheckOptions sees that
  // rows are to be generated. A count of 0 sets the flag too, so it is not taken for a missing
  // option.
  command.add_option_function<int>(
      "--count",
      [&plan](int count) {
        plan.generate = true;
        plan.generated.count = count;
      },
      "generate " + countWhat + " instead of a plan");
  AddStringOption(command, "--name-pattern", plan.generated.namePattern,
                  "with --count: the name; its run of '#' becomes the unit's number, "
                  "zero-padded (BLE-#### gives BLE-0001)");
  command.add_option("--first-number", plan.generated.firstNumber,
                     "with --count: the first unit's number (default 1)");
  AddStringOption(command, "--mac-first", plan.generated.firstMac,
                  "with --count: the first unit's MAC");
  command.add_option("--mac-step", plan.generated.macStep,
                     "with --count: added to the MAC per unit (default 1)");
  AddStringOption(command, "--ibeacon", plan.generated.uuid,
                  "with --count: the iBeacon UUID of every unit");
  AddStringOption(command, "--major", plan.generated.major,
                  "with --count: the iBeacon major of every unit");
  command.add_option_function<long>(
      "--minor-first", [&plan](long minor) { plan.generated.firstMinor = minor; },
      "with --count: the first unit's iBeacon minor");
  command.add_option("--minor-step", plan.generated.minorStep,
                     "with --count: added to the minor per unit (default 1)");
}

}  // namespace

// Declares the whole command line, parses it, runs the one chosen command and returns its exit
// code. Each subcommand is bound to an object in this function: parsing only fills these objects,
// and the run lambda hands the chosen one to its function afterwards. They must therefore exist
// before app.parse and live until run has returned. A new subcommand needs its struct and options
// here and a branch in run.
int main(int argc, char** argv) {
  CLI::App app{
      "Configures a Bluetooth LE serial module through a USB-to-serial adapter, as the bleconf "
      "window does, from scripts and production lines.",
      "bleconf-cli"};
  // What a batch can end with is what the program can: the whole table.
  const std::string everyExitCode = ExitCodesHelp({{ExitCode::kDone},
                                                   {ExitCode::kFailed},
                                                   {ExitCode::kBadArguments},
                                                   {ExitCode::kOpenFailed},
                                                   {ExitCode::kPortLost},
                                                   {ExitCode::kNoReply},
                                                   {ExitCode::kUnexpectedReply},
                                                   {ExitCode::kNeverQuiet},
                                                   {ExitCode::kPoolUnreachable,
                                                    "the identity pool cannot be reached "
                                                    "(--pool, pool)"},
                                                   {ExitCode::kPoolRefused}},
                                                  kBatchEnds);
  // Only kPoolUnreachable has words of its own in this table. They name the options that lead to
  // it, since list, set and a batch from a plan use no pool.
  app.footer(everyExitCode);
  // BLECONF_VERSION has to be a string literal, as it is joined to the text before it at compile
  // time. --version leaves app.parse through the ParseError branch below, with code 0.
  app.set_version_flag("--version", "bleconf-cli " BLECONF_VERSION, "print the version and exit");
  // Exactly one subcommand must be given. The run lambda counts on this: it tests for the others
  // and takes batch to be what is left.
  app.require_subcommand(1);

  const SystemPaths paths;

  ListCommand list;
  CLI::App* listApp = app.add_subcommand(
      "list", "List the ports the window lists (USB Serial Port adapters), in its order");
  listApp->add_flag("--all", list.all,
                    "every serial port, with driver, USB vendor:product id, serial number and "
                    "/dev/serial/by-id link");
  listApp->add_flag("--json", list.json, "one JSON array");
  listApp->footer(ExitCodesHelp({{ExitCode::kDone, "done: the ports are listed"},
                                 {ExitCode::kFailed, kPortMapUnread},
                                 {ExitCode::kBadArguments, "bad arguments"}}));

  SetCommand set;
  CLI::App* setApp = app.add_subcommand(
      "set", "Send one module the lines the window sends for the same texts, in its order");
  setApp->add_option("--port", set.port, "port name as list shows it, or a device path")
      ->required();
  AddStringOption(*setApp, "--name", set.values.name, "Bluetooth name (AT+NAME)");
  AddStringOption(*setApp, "--mac", set.values.mac, "MAC address, 12 hex digits (AT+MAC)");
  // The option is --ibeacon but the field is uuid. OptionOf turns field names back into option
  // names for messages, so the two have to be changed together. The need for --major and --minor
  // is told in the help and not declared to CLI11.
  AddStringOption(*setApp, "--ibeacon", set.values.uuid,
                  "iBeacon proximity UUID; needs --major and --minor (the window's sequence "
                  "UUID, MAJOR, MINOR, HOSTEN3, RST)");
  AddStringOption(*setApp, "--major", set.values.major, "iBeacon major, 0 to 65535");
  AddStringOption(*setApp, "--minor", set.values.minor, "iBeacon minor, 0 to 65535");
  setApp->add_flag("--reset", set.values.reset, "restart the module (AT+RST)");
  AddPacing(*setApp, set.pacing, set.output);
  setApp->footer(ExitCodesHelp({{ExitCode::kDone},
                                {ExitCode::kFailed, kPortMapUnread},
                                {ExitCode::kBadArguments},
                                {ExitCode::kOpenFailed},
                                {ExitCode::kPortLost},
                                {ExitCode::kNoReply},
                                {ExitCode::kUnexpectedReply},
                                {ExitCode::kNeverQuiet}}));

  BatchCommand batch;
  CLI::App* batchApp = app.add_subcommand(
      "batch", "Configure one module per plan row, one at a time per port, ports in parallel");
  // A vector option also takes several values after one --port. ResolvePorts later refuses two
  // arguments that lead to the same device path, such as a port's name and its path.
  batchApp->add_option("--port", batch.ports, "a port (repeat for several adapters)")->required();
  AddPlanOptions(*batchApp, batch.plan, "N rows");
  // Kept out of AddPlanOptions because pool add does not take it. With --count it belongs to what
  // is generated; with --pool, OpenSource passes the same field on to the pool source.
  batchApp->add_flag("--reset", batch.plan.generated.reset,
                     "with --count or --pool: restart every module");
  AddStringOption(*batchApp, "--pool", batch.pool,
                  "take each module's identity from this pool (a SQLite file or a "
                  "postgresql:// URI) instead of a plan");
  // An empty text means not given: CheckOptions refuses --pool without a station, and a station
  // without --pool.
  batchApp->add_option("--station", batch.station,
                       "with --pool: this station's name, recorded with each claim; a second run "
                       "with the same name exits 9");
  batchApp->add_flag("--resume", batch.resume,
                     "with --pool: send the identities this station held when it stopped again "
                     "to the modules still on their ports (otherwise they are put in doubt)");
  batchApp->add_flag("--retry-same", batch.retrySame,
                     "with --pool and --no-prompt: a module that failed after a line was sent "
                     "is tried once more with the same identity");
  batchApp
      ->add_option("--report", batch.reportPath,
                   "JSONL file, one line per unit; a rerun with the same report skips the "
                   "rows it shows as done. Locked for the run: a second run on it exits 2")
      ->required();
  // This flag and --no-prompt write one field, and with neither it stays Between::kEnter.
  // CheckOptions tests that field for the options that need --no-prompt.
  batchApp->add_flag_function(
      "--wait-for-device", [&batch](std::int64_t) { batch.between = Between::kDevice; },
      "between units, wait for the adapter to go and come back instead of for Enter");
  batchApp->add_flag_function(
      "--no-prompt", [&batch](std::int64_t) { batch.between = Between::kNone; },
      "between units, wait for nothing (the next module is already there)");
  // The field is an optional so that 0 and "not given" stay apart: 0 means never stop, while no
  // value becomes kStopAfterFailuresDefault, 3, in StopAfterFailures. A negative count can be
  // parsed and is then refused by CheckOptions.
  batchApp->add_option_function<int>(
      "--stop-after-failures", [&batch](int count) { batch.stopAfterFailures = count; },
      "with --no-prompt: a port whose units fail N times in a row takes no further unit "
      "(default " +
          std::to_string(kStopAfterFailuresDefault) + "; 0: never)");
  AddPacing(*batchApp, batch.pacing, batch.output);
  batchApp->footer(everyExitCode);

  CLI::App* poolApp = app.add_subcommand(
      "pool", "The identity pool a line shares: no name, MAC or iBeacon identity given twice");
  // Without this, pool alone would parse, match none of the pool tests in the run lambda and fall
  // through to RunBatchCommand with a BatchCommand nobody filled.
  poolApp->require_subcommand(1);
  poolApp->footer(ExitCodesHelp({{ExitCode::kDone, "done"},
                                 {ExitCode::kFailed,
                                  "pool export: standard output cannot be "
                                  "written"},
                                 {ExitCode::kBadArguments,
                                  "bad arguments or plan: the pool is "
                                  "not changed"},
                                 {ExitCode::kPoolUnreachable},
                                 {ExitCode::kPoolRefused, kPoolSays}}));
  const std::string poolHelp =
      "a SQLite file, or a postgresql:// URI (the password as libpq "
      "finds it: PGPASSWORD, ~/.pgpass, a service file)";

  PoolInitCommand poolInit;
  CLI::App* poolInitApp =
      poolApp->add_subcommand("init", "Make the pool, or bring an older pool's schema up to date");
  poolInitApp->add_option("--pool", poolInit.pool, poolHelp)->required();
  poolInitApp->footer(
      ExitCodesHelp({{ExitCode::kDone, "done: the pool is made, or its schema is up to date"},
                     {ExitCode::kBadArguments, "bad arguments: the pool is not changed"},
                     {ExitCode::kPoolUnreachable},
                     {ExitCode::kPoolRefused,
                      "the identity pool refuses: not a pool, or made "
                      "by a newer bleconf-cli"}}));

  PoolAddCommand poolAdd;
  CLI::App* poolAddApp = poolApp->add_subcommand(
      "add", "Add free identities from a plan file or a count, all or none");
  poolAddApp->add_option("--pool", poolAdd.pool, poolHelp)->required();
  // The noun makes the help read "generate N identities instead of a plan". --reset is not among
  // these options; batch takes it for its own run.
  AddPlanOptions(*poolAddApp, poolAdd.plan, "N identities");
  poolAddApp->footer(
      ExitCodesHelp({{ExitCode::kDone, "done: every identity is added"},
                     {ExitCode::kBadArguments, "bad arguments, plan or value: nothing is added"},
                     {ExitCode::kPoolUnreachable},
                     {ExitCode::kPoolRefused,
                      "the identity pool refuses: not a pool, made by a newer "
                      "bleconf-cli, or an identity it already holds (nothing is "
                      "added)"}}));

  PoolStatusCommand poolStatus;
  CLI::App* poolStatusApp = poolApp->add_subcommand(
      "status", "Identities by state; per station: claimed, done, in doubt, units per minute");
  poolStatusApp->add_option("--pool", poolStatus.pool, poolHelp)->required();
  poolStatusApp->add_flag("--json", poolStatus.json, "one JSON object");
  poolStatusApp->footer(ExitCodesHelp({{ExitCode::kDone, "done"},
                                       {ExitCode::kBadArguments, "bad arguments"},
                                       {ExitCode::kPoolUnreachable},
                                       {ExitCode::kPoolRefused, kPoolSays}}));

  PoolExportCommand poolExport;
  CLI::App* poolExportApp = poolApp->add_subcommand(
      "export", "Who got what: every identity, its state and its last claim, on standard output");
  poolExportApp->add_option("--pool", poolExport.pool, poolHelp)->required();
  poolExportApp->add_option("--format", poolExport.format, "jsonl (default) or csv");
  poolExportApp->footer(ExitCodesHelp({{ExitCode::kDone, "done: every identity is written"},
                                       {ExitCode::kFailed, "standard output cannot be written"},
                                       {ExitCode::kBadArguments, "bad arguments"},
                                       {ExitCode::kPoolUnreachable},
                                       {ExitCode::kPoolRefused, kPoolSays}}));

  PoolResolveCommand poolResolve;
  CLI::App* poolResolveApp = poolApp->add_subcommand(
      "resolve",
      "Decide identities in doubt, or held by a station that is not running: release "
      "them (free again) or retire them");
  poolResolveApp->add_option("--pool", poolResolve.pool, poolHelp)->required();
  // Two independent flags: CLI11 is not told that they exclude each other, so RunPoolResolve
  // receives both, one or neither as given.
  poolResolveApp->add_flag("--release", poolResolve.release,
                           "free again: the module did not keep the identity");
  poolResolveApp->add_flag("--retire", poolResolve.retire, "never to be used");
  // The name has no leading dashes, so this is a positional argument: the ids simply follow the
  // flags, as in "pool resolve --retire 12". It is not marked as required, so a command line
  // without ids parses too.
  poolResolveApp->add_option("ids", poolResolve.ids,
                             "the identities' ids (pool export shows them)");
  poolResolveApp->footer(
      ExitCodesHelp({{ExitCode::kDone, "done: every identity named is decided"},
                     {ExitCode::kBadArguments, "bad arguments: nothing is decided"},
                     {ExitCode::kPoolUnreachable},
                     {ExitCode::kPoolRefused,
                      "the identity pool refuses: not a pool, made by a newer "
                      "bleconf-cli, or an identity that is not in doubt nor held by "
                      "a station that stopped"}}));

  // Unlike the commands above, these subcommands are not declared here: the object is given app,
  // and run later asks it whether one of them was chosen. It has to be built before app.parse.
  StationCommands stationCommands(app);

#ifdef BLECONF_SERVE
  // serve exists only in builds with BLECONF_SERVE. The include, these options and the branch in
  // run stand under the same condition and must keep to it, since run uses serveApp and serve from
  // here and both need the header.
  ServeCommand serve;
  CLI::App* serveApp = app.add_subcommand(
      "serve", "Serve a read-only web page of the line's figures from the pool, every 2 s");
  serveApp->add_option("--pool", serve.pool, poolHelp)->required();
  serveApp->add_option("--listen", serve.listen,
                       "ADDRESS:PORT to serve on: an IPv4 address or localhost (default "
                       "127.0.0.1:8080; port 0: any free port, printed)");
  serveApp->add_option("--token-file", serve.tokenFile,
                       "a file (mode 600) holding a random token of 32 characters or more that "
                       "every request must carry; needed on any address but 127.0.0.1");
  serveApp->add_option_function<double>(
      "--target-per-hour", [&serve](double target) { serve.targetPerHour = target; },
      "units an hour each station should make, shown against its rate");
  serveApp->add_option("--stale-after", serve.staleAfter,
                       "a station without a unit for this long is STALE: 120, 120s, 2m "
                       "(default 2m)");
  serveApp->add_option("--shift-start", serve.shiftStart,
                       "HH:MM, local time the current shift began (default: the last 8 hours)");
  serveApp->footer(
      ExitCodesHelp({{ExitCode::kDone, "the server was stopped"},
                     {ExitCode::kFailed, "serving the page failed (the cause is printed)"},
                     {ExitCode::kBadArguments,
                      "bad arguments, or a token file that cannot be "
                      "used: nothing is served"},
                     {ExitCode::kPoolUnreachable},
                     {ExitCode::kPoolRefused, kPoolSays}}));
#endif

  // Comes before parsing because app.exit below already prints help and error texts.
  UseUtf8Output();
  // The command structs hold UTF-8 texts, so CLI11 parses this copy of the arguments and not argv
  // itself.
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  // The loop takes each string by reference, since the pointers must lead into the strings of
  // arguments itself. That vector must not change until app.parse returns, or the pointers would
  // dangle.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    // --help and --version also arrive here as exceptions: exit prints their text and returns 0.
    // For real errors it returns CLI11's own numbers, such as 106 for a missing required option;
    // these are replaced so that the program ends with a code its help lists.
    const int code = app.exit(error);
    return code == 0 ? 0 : ToInt(ExitCode::kBadArguments);
  }

  const auto run = [&]() -> CommandResult {
    // parsed() is true for a parent as well: "pool init" marks both poolApp and poolInitApp. The
    // tests therefore ask for the pool's subcommands and not for pool.
    if (listApp->parsed()) return RunList(list, paths);
    if (setApp->parsed()) return RunSet(set, paths);
    if (poolInitApp->parsed()) return RunPoolInit(poolInit);
    if (poolAddApp->parsed()) return RunPoolAdd(poolAdd);
    if (poolStatusApp->parsed()) return RunPoolStatus(poolStatus);
    if (poolExportApp->parsed()) return RunPoolExport(poolExport);
    if (poolResolveApp->parsed()) return RunPoolResolve(poolResolve);
    if (stationCommands.Parsed()) return stationCommands.Run();
#ifdef BLECONF_SERVE
    if (serveApp->parsed()) return RunServe(serve);
#endif
    return RunBatchCommand(batch, paths);
  };
  // This second try covers the running of the command, so a ToolError becomes an ordinary message
  // with exit code kFailed instead of ending the program uncaught.
  try {
    return Tell(run());
  } catch (const ToolError& error) {  // what the system's port map holds that cannot be read
    // The message is in code page 936 while the output is UTF-8, so it is converted before Tell
    // prints it. The empty subject leaves out the "SUBJECT: " part.
    return Tell(Failure{ExitCode::kFailed, "", Cp936ToUtf8(error.Message())});
  }
}
