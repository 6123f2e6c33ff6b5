/*
 * Keeps a report of one JSON object per line, which can be read back to learn which units are
 * done. ReadDoneUnits and UnitKey both pass a unit's values through JsonLine, so finding a unit in
 * the set is a plain text comparison. Open must succeed before Append, which uses file_ unchecked.
 */
#include "cli/report_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/event_output.h"

nlohmann::json ValuesJson(const UnitValues& values) {
  nlohmann::json json = nlohmann::json::object();
  if (values.name) json["name"] = *values.name;
  if (values.mac) json["mac"] = *values.mac;
  if (values.uuid) json["uuid"] = *values.uuid;
  if (values.major) json["major"] = *values.major;
  if (values.minor) json["minor"] = *values.minor;
  if (values.reset) json["reset"] = true;
  return json;
}

std::string UnitKey(const UnitValues& values) {
  return JsonLine(ValuesJson(values));
}

std::variant<std::set<std::string>, std::string> ReadDoneUnits(const std::string& path) {
  std::set<std::string> done;
  std::error_code error;
  // A report that does not exist yet gives an empty set, not an error.
  if (!std::filesystem::exists(path, error)) return done;
  errno = 0;
  std::ifstream in(path);
  if (!in) return "cannot read the report " + path + ": " + std::generic_category().message(errno);
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line cut short parses to a discarded value, which is no object and is
    // skipped.
    const nlohmann::json unit = nlohmann::json::parse(line, nullptr, false);
    if (!unit.is_object() || !unit.contains("values") || !unit["values"].is_object()) continue;
    // A later line with another result does not take the key out again.
    if (unit.value("result", "") == "done") done.insert(JsonLine(unit["values"]));
  }
  return done;
}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Binary, so that each report line ends in a line feed alone on Windows as well.
std::optional<std::string> ReportFile::Open(const std::string& path) {
  errno = 0;
  file_ = std::fopen(path.c_str(), "ab");
  if (file_ == nullptr) return std::generic_category().message(errno);
  return std::nullopt;
}

std::optional<std::string> ReportFile::Append(const nlohmann::json& unit) {
  const std::string line = JsonLine(unit) + "\n";
  std::lock_guard lock(mutex_);
  errno = 0;
  // Flushing under the lock hands each whole line to the system before the next thread writes.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    return std::generic_category().message(errno);
  }
  return std::nullopt;
}
