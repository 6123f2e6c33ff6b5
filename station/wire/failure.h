#pragma once

#include <string>

#include "station/wire/exit_codes.h"

// A failure on its way up to the one place that tells the user, with the exit code it ends in.
struct Failure {
  ExitCode code = ExitCode::kFailed;
  std::string subject;  // what it concerns: an option ("--report"), a port's label, "pool"
  std::string message;  // UTF-8, ending in the system's reason where there is one
};
