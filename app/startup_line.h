#pragma once

#include <string>

// The first line the window logs: the maker's contact text, two blanks, and the build date
// as month, day and year separated by single blanks ('Jun 17 2020'). buildDate is in the
// form of __DATE__, whose day is padded with a blank ("Jun  7 2020").
std::string StartupLine(const std::string& contact, const std::string& buildDate);
