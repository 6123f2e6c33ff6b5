// bleconf-cli: the window's configuration from scripts and production lines: list the ports,
// set one module, or configure a batch of modules on several adapters at once.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/commands.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "text/tool_error.h"

namespace {

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  done: every line sent (with --pace reply: and acknowledged)\n"
    "  1  another failure (the report cannot be written, the operator ended a batch early)\n"
    "  2  bad arguments, plan or value: nothing was sent\n"
    "  3  the port cannot be opened (the cause is printed)\n"
    "  4  the port was lost during a unit\n"
    "  5  no reply within --reply-timeout\n"
    "  6  unexpected reply: one that does not match --expect, or a second reply to a line\n"
    "  7  the module does not stop sending: no reply ends within --reply-timeout\n"
    "A batch exits with the highest code of its units; 1 when rows are left undone otherwise.\n";

void AddPacing(CLI::App& command, PacingArguments& pacing, OutputMode& output) {
  command.add_option("--pace", pacing.pace,
                     "window: the window's pauses, for any module (default); reply: each line "
                     "waits for the module's reply, the next goes out at once");
  command.add_option("--reply-timeout", pacing.replyTimeoutMs,
                     "with --pace reply: ms to wait for a reply (default 1000)");
  command.add_option("--expect", pacing.expect,
                     "with --pace reply: a good reply holds a match of this ECMAScript regular "
                     "expression (default OK)");
  command.add_flag_function(
      "-q,--quiet", [&output](std::int64_t) { output = OutputMode::kQuiet; },
      "print no line or reply");
  command.add_flag_function(
      "--json", [&output](std::int64_t) { output = OutputMode::kJson; },
      "print one JSON object per event");
}

void AddStringOption(CLI::App& command, const std::string& name, std::optional<std::string>& value,
                     const std::string& help) {
  command.add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, help);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Configures a Bluetooth LE serial module through a USB-to-serial adapter, as the bleconf "
      "window does, from scripts and production lines.",
      "bleconf-cli"};
  app.footer(kExitCodes);
  app.set_version_flag("--version", "bleconf-cli " BLECONF_VERSION, "print the version and exit");
  app.require_subcommand(1);

  const SystemPaths paths;

  ListCommand list;
  CLI::App* listApp = app.add_subcommand(
      "list", "List the ports the window lists (USB Serial Port adapters), in its order");
  listApp->add_flag("--all", list.all,
                    "every serial port, with driver, USB vendor:product id, serial number and "
                    "/dev/serial/by-id link");
  listApp->add_flag("--json", list.json, "one JSON array");

  SetCommand set;
  CLI::App* setApp = app.add_subcommand(
      "set", "Send one module the lines the window sends for the same texts, in its order");
  setApp->add_option("--port", set.port, "port name as list shows it, or a device path")
      ->required();
  AddStringOption(*setApp, "--name", set.values.name, "Bluetooth name (AT+NAME)");
  AddStringOption(*setApp, "--mac", set.values.mac, "MAC address, 12 hex digits (AT+MAC)");
  AddStringOption(*setApp, "--ibeacon", set.values.uuid,
                  "iBeacon proximity UUID; needs --major and --minor (the window's sequence "
                  "UUID, MAJOR, MINOR, HOSTEN3, RST)");
  AddStringOption(*setApp, "--major", set.values.major, "iBeacon major, 0 to 65535");
  AddStringOption(*setApp, "--minor", set.values.minor, "iBeacon minor, 0 to 65535");
  setApp->add_flag("--reset", set.values.reset, "restart the module (AT+RST)");
  AddPacing(*setApp, set.pacing, set.output);

  BatchCommand batch;
  CLI::App* batchApp = app.add_subcommand(
      "batch", "Configure one module per plan row, one at a time per port, ports in parallel");
  batchApp->add_option("--port", batch.ports, "a port (repeat for several adapters)")->required();
  AddStringOption(*batchApp, "--plan", batch.planPath,
                  "CSV file: a header with any of name,mac,uuid,major,minor,reset, then one "
                  "row per module");
  batchApp->add_option("--plan-encoding", batch.planEncoding,
                       "utf-8 (default; a byte-order mark is skipped) or cp936 (a CSV saved by a "
                       "spreadsheet on Chinese Windows)");
  batchApp->add_option_function<int>(
      "--count",
      [&batch](int count) {
        batch.generate = true;
        batch.generated.count = count;
      },
      "generate N rows instead of a plan");
  AddStringOption(*batchApp, "--name-pattern", batch.generated.namePattern,
                  "with --count: the name; its run of '#' becomes the unit's number, "
                  "zero-padded (BLE-#### gives BLE-0001)");
  batchApp->add_option("--first-number", batch.generated.firstNumber,
                       "with --count: the first unit's number (default 1)");
  AddStringOption(*batchApp, "--mac-first", batch.generated.firstMac,
                  "with --count: the first unit's MAC");
  batchApp->add_option("--mac-step", batch.generated.macStep,
                       "with --count: added to the MAC per unit (default 1)");
  AddStringOption(*batchApp, "--ibeacon", batch.generated.uuid,
                  "with --count: the iBeacon UUID of every unit");
  AddStringOption(*batchApp, "--major", batch.generated.major,
                  "with --count: the iBeacon major of every unit");
  batchApp->add_option_function<long>(
      "--minor-first", [&batch](long minor) { batch.generated.firstMinor = minor; },
      "with --count: the first unit's iBeacon minor");
  batchApp->add_option("--minor-step", batch.generated.minorStep,
                       "with --count: added to the minor per unit (default 1)");
  batchApp->add_flag("--reset", batch.generated.reset, "with --count: restart every module");
  batchApp
      ->add_option("--report", batch.reportPath,
                   "JSONL file, one line per unit; a rerun with the same report skips the "
                   "rows it shows as done. Locked for the run: a second run on it exits 2")
      ->required();
  batchApp->add_flag_function(
      "--wait-for-device", [&batch](std::int64_t) { batch.between = Between::kDevice; },
      "between units, wait for the adapter to go and come back instead of for Enter");
  batchApp->add_flag_function(
      "--no-prompt", [&batch](std::int64_t) { batch.between = Between::kNone; },
      "between units, wait for nothing (the next module is already there)");
  AddPacing(*batchApp, batch.pacing, batch.output);

  UseUtf8Output();
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : ToInt(ExitCode::kBadArguments);
  }

  try {
    if (listApp->parsed()) return ToInt(RunList(list, paths));
    if (setApp->parsed()) return ToInt(RunSet(set, paths));
    return ToInt(RunBatchCommand(batch, paths));
  } catch (const ToolError& error) {  // what the system's port map holds that cannot be read
    std::fprintf(stderr, "bleconf-cli: %s\n", Cp936ToUtf8(error.Message()).c_str());
    return ToInt(ExitCode::kFailed);
  }
}
