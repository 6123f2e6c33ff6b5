#pragma once

#include <string>

#include "station/wire/failure.h"

// Prints "bleconf-cli: ARGUMENT: MESSAGE" on stderr; bad input always ends with exit code 2.
ExitCode BadArgument(const std::string& argument, const std::string& message);

// The option that gives a unit's value ("name" is --name, "uuid" is --ibeacon); "arguments" for
// the unit as a whole.
std::string OptionOf(const std::string& field);

// Prints "bleconf-cli: SUBJECT: MESSAGE" on stderr and gives the failure's exit code.
ExitCode Told(const Failure& failure);
