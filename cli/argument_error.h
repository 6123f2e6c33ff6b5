#pragma once

#include <string>

#include "station/wire/failure.h"

// Bad input, about one argument: nothing was sent, the program ends with exit code 2.
Failure BadArgument(const std::string& argument, const std::string& message);

// The option that gives a unit's value ("name" is --name, "uuid" is --ibeacon); "arguments" for
// the unit as a whole.
std::string OptionOf(const std::string& field);
