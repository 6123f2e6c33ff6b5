#pragma once

#include <variant>

#include "station/wire/failure.h"

// How a command ended: an exit code its output has already explained (kDone, or a batch whose
// units printed their own outcomes), or a failure that main tells the user, once.
using CommandResult = std::variant<ExitCode, Failure>;

// Prints the failure, if there is one, on stderr as "bleconf-cli: SUBJECT: MESSAGE" (without
// "SUBJECT: " when it concerns nothing in particular), and gives the exit code to end with.
int Tell(const CommandResult& result);
