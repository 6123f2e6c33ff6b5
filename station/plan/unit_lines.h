#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "station/identity/unit_values.h"

// One command line for the wire, with the pause the window makes after it.
struct UnitLine {
  std::string bytes;  // the line, CR LF included, exactly as the window sends it
  int windowPauseMs = 0;
};

// Why a unit's values cannot be sent: the value at fault ("name", "mac", "uuid", "major",
// "minor"; empty for the unit as a whole) and the message (UTF-8).
struct Refusal {
  std::string field;
  std::string message;
};

// The lines for one unit in the window's order: the steps of the window's actions (name, MAC,
// the iBeacon sequence, or a reset alone) as the command layer gives them, with their pauses,
// so they are the same bytes and the same refusals with the same texts. Where an action ends
// without a pause, the window's operator would click the next button: one second. Beyond the
// window, a value must be valid for the module: a MAC of 12 hexadecimal digits, a UUID of 32, a
// major and minor from 0 to 65535, no line break anywhere, and only characters that code page 936
// holds.
std::variant<std::vector<UnitLine>, Refusal> LinesOfUnit(const UnitValues& values);
