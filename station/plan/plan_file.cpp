#include "station/plan/plan_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "platform/system_error.h"

namespace {

// Why the file could not be read. A FIFO, a device or a socket is named as such: the system's
// words for it ("Invalid argument") would not tell the user what is wrong with the file.
std::string Reason(const std::string& path, const std::error_code& cause) {
  std::error_code unknown;
  const std::filesystem::path utf8Path(std::u8string(path.begin(), path.end()));
  if (std::filesystem::is_other(std::filesystem::status(utf8Path, unknown))) {
    return "not a regular file (a FIFO, a device or a socket)";
  }
  return SystemErrorTextUtf8(cause);
}

std::string AtPlace(const std::string& path, const PlanError& error) {
  return path + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
         error.message;
}

}  // namespace

std::variant<std::vector<PlanRow>, std::string> ReadPlanFile(const std::string& path,
                                                             PlanEncoding encoding) {
  const FileBytes read = ReadFileBytes(path);
  if (!read.bytes) return "cannot read " + path + ": " + Reason(path, read.result.cause);
  auto decoded = DecodePlan(*read.bytes, encoding);
  if (const PlanError* error = std::get_if<PlanError>(&decoded)) return AtPlace(path, *error);
  auto parsed = ParseCsvPlan(std::get<std::string>(decoded));
  if (const PlanError* error = std::get_if<PlanError>(&parsed)) return AtPlace(path, *error);
  return std::move(std::get<std::vector<PlanRow>>(parsed));
}
