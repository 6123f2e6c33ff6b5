#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_result.h"
#include "cli/pacing_arguments.h"

namespace CLI {
class App;
}

// What station init is given, once the command line is parsed. Texts are UTF-8.
struct StationInitCommand {
  std::string output;  // the station file
  std::optional<std::string> pool;
  std::string station;
  std::optional<std::string> plan;
  std::optional<std::string> planEncoding;
  std::optional<std::string> report;
  bool reset = false;
  std::vector<std::string> slots;  // N=PORT
  PacingArguments pacing;
  std::optional<std::string> probe;
  std::optional<std::string> probeExpect;
  bool noProbe = false;
  bool noSounds = false;
  int columns = 0;
  std::optional<std::string> log;  // none: beside the report
  bool force = false;              // replace an existing file
};

// Writes the station file the arguments describe, checked by the rules its reader applies, and
// prints one line on `out` saying what it wrote. An existing file is replaced only with force.
CommandResult RunStationInit(const StationInitCommand& command, std::FILE* out);

// Reads the station file at `path` and what it names that can be checked without touching a
// module, a port or a database server. Prints a summary on `out` when it is good; otherwise
// every problem on `err`, one a line, and ends in exit code 2.
CommandResult RunStationCheck(const std::string& path, std::FILE* out, std::FILE* err);

// The station command and its init and check subcommands, on bleconf-cli's command line.
class StationCommands {
 public:
  explicit StationCommands(CLI::App& app);
  StationCommands(const StationCommands&) = delete;
  StationCommands& operator=(const StationCommands&) = delete;

  // Whether the command line named one of them.
  bool Parsed() const;
  CommandResult Run() const;

 private:
  StationInitCommand init_;
  std::string checkPath_;
  CLI::App* initApp_ = nullptr;
  CLI::App* checkApp_ = nullptr;
};
