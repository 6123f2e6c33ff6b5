#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "station/wire/exit_codes.h"

// What a command's --help says of its exit codes: the codes it can end with, each in the words
// of the one table, or in the command's own words where the table's would mislead (code 0 of a
// command that sends nothing is not "every line sent").
struct ExitCodeWords {
  ExitCode code;
  std::string_view words;  // empty: the table's
};

std::string ExitCodesHelp(std::initializer_list<ExitCodeWords> codes, std::string_view after = {});
