#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_result.h"
#include "cli/plan_input.h"

// What the pool subcommands are given, once the command line is parsed.

struct PoolInitCommand {
  std::string pool;
};

struct PoolAddCommand {
  std::string pool;
  PlanArguments plan;
};

struct PoolStatusCommand {
  std::string pool;
  bool json = false;
};

struct PoolExportCommand {
  std::string pool;
  std::string format = "jsonl";  // or csv
};

struct PoolResolveCommand {
  std::string pool;
  bool release = false;
  bool retire = false;
  std::vector<std::int64_t> ids;
};

// Makes the pool's schema, or brings an older one up to date.
CommandResult RunPoolInit(const PoolInitCommand& command);
// Adds identities from a plan file or a count, all or none.
CommandResult RunPoolAdd(const PoolAddCommand& command);
// Counts by state, per station, units per minute.
CommandResult RunPoolStatus(const PoolStatusCommand& command);
// Who got what: every identity, its state and its last claim, on standard output.
CommandResult RunPoolExport(const PoolExportCommand& command);
// The operator's decision on identities in doubt.
CommandResult RunPoolResolve(const PoolResolveCommand& command);
