/*
 * Carries out the commands that need neither a plan nor a pool: printing the serial ports and
 * configuring a single module. Configuring goes through its checks in turn, the values, the pacing
 * and the port, and each can end the command with its own failure before a unit is run. The
 * listing goes to stdout and its note to stderr, so a script reading the output gets data alone.
 */
#include "cli/commands.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/argument_error.h"
#include "station/batch/unit_job.h"
#include "station/plan/unit_lines.h"
#include "station/wire/port_catalog.h"

namespace {

// A dash keeps an empty column visible, so the column count holds even for tools that split on
// runs of blanks.
std::string Field(const std::string& text) {
  return text.empty() ? "-" : text;
}

}  // namespace

CommandResult RunList(const ListCommand& command, const SystemPaths& paths) {
  const std::vector<ListedPort> ports = ListPorts(paths, command.all);
  if (command.json) {
    nlohmann::json list = nlohmann::json::array();
    // The objects have the same keys with or without --all, which here affects just the ports
    // chosen. Absent details stay as they are instead of becoming a dash.
    for (const ListedPort& port : ports) {
      const PortDetails& d = port.details;
      list.push_back({{"port", d.name},
                      {"device", d.devicePath},
                      {"description", port.description},
                      {"driver", d.driver},
                      {"vendor_id", d.vendorId},
                      {"product_id", d.productId},
                      {"serial_number", d.serialNumber},
                      {"by_id", d.byIdLink},
                      {"usb_location", d.usbLocation}});
    }
    std::printf("%s\n", JsonLine(list).c_str());
  } else {
    for (const ListedPort& port : ports) {
      const PortDetails& d = port.details;
      std::printf("%s\t%s\t%s", d.name.c_str(), d.devicePath.c_str(), port.description.c_str());
      if (command.all) {
        // Vendor 1234 and product 5678 print as 1234:5678. Without a vendor id the pair is a
        // single dash, whatever the product id holds.
        const std::string usb = d.vendorId.empty() ? "-" : d.vendorId + ":" + d.productId;
        std::printf("\t%s\t%s\t%s\t%s\t%s", Field(d.driver).c_str(), usb.c_str(),
                    Field(d.serialNumber).c_str(), Field(d.byIdLink).c_str(),
                    Field(d.usbLocation).c_str());
      }
      std::printf("\n");
    }
  }
  // No port is not a failure: JSON output is still a valid empty array, and the exit code stays 0.
  if (ports.empty()) {
    std::fprintf(stderr, "%s\n",
                 command.all ? "no serial port found"
                             : "no USB serial adapter found; bleconf-cli list --all shows "
                               "every serial port");
  }
  return ExitCode::kDone;
}

CommandResult RunSet(const SetCommand& command, const SystemPaths& paths) {
  const auto planned = LinesOfUnit(command.values);
  // The refusal names a field; OptionOf turns it into the option the user typed.
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
    return BadArgument(OptionOf(refusal->field), refusal->message);
  }
  const auto pacing = ParsePacing(command.pacing);
  if (const Failure* failure = std::get_if<Failure>(&pacing)) return *failure;
  const auto resolved = ResolvePort(command.port, paths);
  if (const std::string* why = std::get_if<std::string>(&resolved)) {
    return BadArgument("--port", *why);
  }
  const ResolvedPort& port = std::get<ResolvedPort>(resolved);

  EventPrinter printer(command.output);
  // A single module belongs to no plan row, hence nullopt; the quiet time before it is left at the
  // job's default.
  const UnitResult result =
      RunUnitJob({port, std::nullopt, command.values, std::get<std::vector<UnitLine>>(planned)},
                 std::get<PacingOptions>(pacing), printer);
  if (result.code != ExitCode::kDone) return Failure{result.code, port.label, result.failure};
  return ExitCode::kDone;
}
