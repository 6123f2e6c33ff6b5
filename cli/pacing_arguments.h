#pragma once

#include <string>
#include <variant>

#include "station/wire/failure.h"
#include "station/wire/unit_runner.h"

// How set and batch pace a unit's lines, as given on the command line.
struct PacingArguments {
  std::string pace = "window";
  int replyTimeoutMs = 1000;
  std::string expect = "OK";
};

// The pacing the arguments give, or the failure naming the one at fault.
std::variant<PacingOptions, Failure> ParsePacing(const PacingArguments& arguments);
