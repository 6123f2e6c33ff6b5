/*
 * Turns a plan file into rows in three stages, bytes to text to rows, where the first stage to
 * fail ends the read with its message in place of rows.
 */
#include "station/plan/plan_file.h"

#include <string>

#include "platform/file_system.h"

namespace {

std::string AtPlace(const std::string& path, const PlanError& error) {
  return path + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
         error.message;
}

}  // namespace

std::variant<std::vector<PlanRow>, std::string> ReadPlanFile(const std::string& path,
                                                             PlanEncoding encoding) {
  const FileBytes read = ReadFileBytes(path);
  if (!read.bytes) return "cannot read " + path + ": " + ReadFailureTextUtf8(path, read.result);
  auto decoded = DecodePlan(*read.bytes, encoding);
  if (const PlanError* error = std::get_if<PlanError>(&decoded)) return AtPlace(path, *error);
  auto parsed = ParseCsvPlan(std::get<std::string>(decoded));
  if (const PlanError* error = std::get_if<PlanError>(&parsed)) return AtPlace(path, *error);
  // `std::get` gives an lvalue into the local variant, so without the move the whole vector of
  // rows would be copied.
  return std::move(std::get<std::vector<PlanRow>>(parsed));
}
