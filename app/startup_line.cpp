/*
 * Reads the date with >>, which skips runs of blanks, so the padding before a one-digit day drops
 * out.
 */
#include "app/startup_line.h"

#include <sstream>

std::string StartupLine(const std::string& contact, const std::string& buildDate) {
  std::istringstream parts(buildDate);
  std::string month, day, year;
  parts >> month >> day >> year;
  return contact + "  " + month + " " + day + " " + year;
}
