// The Windows build has no identity pool: Debian offers SQLite and libpq for Linux only.
#include "cli/argument_error.h"
#include "cli/pool_commands.h"
#include "station/batch/pool_batch.h"

namespace {

// Shared by every function below, so --pool and the pool commands give the same answer.
constexpr const char* kNoPool =
    "the identity pool is not part of this build of bleconf-cli (the Linux build has it); "
    "nothing was done";

}  // namespace

// Fails before any port or output file is used; the parameters are unnamed because none is read.
std::variant<std::unique_ptr<UnitSource>, Failure> OpenPoolSource(const PoolBatchArguments&,
                                                                  const std::vector<ResolvedPort>&,
                                                                  const std::string&, std::FILE*) {
  return Failure{ExitCode::kBadArguments, "--pool", kNoPool};
}

// This and the four functions after it have the same signatures as those in cli/pool_commands.cpp,
// so a program can link only one of the two files, and a changed signature has to be changed in
// both.
CommandResult RunPoolInit(const PoolInitCommand&) {
  return BadArgument("pool", kNoPool);
}
CommandResult RunPoolAdd(const PoolAddCommand&) {
  return BadArgument("pool", kNoPool);
}
CommandResult RunPoolStatus(const PoolStatusCommand&) {
  return BadArgument("pool", kNoPool);
}
CommandResult RunPoolExport(const PoolExportCommand&) {
  return BadArgument("pool", kNoPool);
}
CommandResult RunPoolResolve(const PoolResolveCommand&) {
  return BadArgument("pool", kNoPool);
}
