#pragma once

#include <string>

#include "cli/command_result.h"
#include "cli/pacing_arguments.h"
#include "platform/system_ports.h"
#include "station/identity/unit_values.h"
#include "station/wire/event_output.h"

// What list and set are given, once the command line is parsed. Texts are UTF-8.

struct ListCommand {
  bool all = false;
  bool json = false;
};

struct SetCommand {
  std::string port;
  UnitValues values;
  PacingArguments pacing;
  OutputMode output = OutputMode::kText;
};

// Prints the ports, and on stderr a note when there is none; always done.
CommandResult RunList(const ListCommand& command, const SystemPaths& paths);
// Sends one module its lines; the unit's failure names its port.
CommandResult RunSet(const SetCommand& command, const SystemPaths& paths);
