#include "station/report/report_file.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "station/identity/identity_key.h"
#include "station/wire/event_output.h"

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
  const IdentityKey key = KeyOf(values);
  nlohmann::json json = nlohmann::json::object();
  if (key.name) json["name"] = *key.name;
  if (key.mac) json["mac"] = *key.mac;
  if (key.beacon) json["beacon"] = *key.beacon;
  if (values.reset) json["reset"] = true;
  return JsonLine(json);
}

namespace {

// The reason a C library call left in errno, in the words every message uses.
std::string ReasonOfErrno() {
  return SystemErrorTextUtf8(std::error_code(errno, std::generic_category()));
}

// A unit's values as ValuesJson wrote them; a value that is not text is passed over.
UnitValues ValuesFromJson(const nlohmann::json& json) {
  const auto text = [&json](const char* field) -> std::optional<std::string> {
    if (!json.contains(field) || !json[field].is_string()) return std::nullopt;
    return json[field].get<std::string>();
  };
  UnitValues values{text("name"), text("mac"), text("uuid"), text("major"), text("minor")};
  values.reset = json.contains("reset") && json["reset"] == true;
  return values;
}

// Calls `take` with every unit of an existing report. A missing report has none; a line that is
// not a JSON object (a run killed while writing it) is passed over. The message when the report
// exists and cannot be read.
std::optional<std::string> ForEachUnit(const std::string& path,
                                       const std::function<void(const nlohmann::json&)>& take) {
  if (KindOfEntry(path) == EntryKind::kMissing) return std::nullopt;
  errno = 0;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return "cannot read the report " + path + ": " + ReasonOfErrno();
  std::string line;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    std::string_view rest(chunk, n);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
      line.append(rest.substr(0, end));
      const nlohmann::json unit = nlohmann::json::parse(line, nullptr, false);
      if (unit.is_object()) take(unit);
      line.clear();
      rest.remove_prefix(end + 1);
    }
    line.append(rest);
  }
  const bool failed = std::ferror(file) != 0;
  const int cause = errno;
  std::fclose(file);
  if (failed) {
    errno = cause;
    return "cannot read the report " + path + ": " + ReasonOfErrno();
  }
  const nlohmann::json last = nlohmann::json::parse(line, nullptr, false);
  if (last.is_object()) take(last);
  return std::nullopt;
}

}  // namespace

std::variant<std::set<std::string>, std::string> ReadDoneUnits(const std::string& path) {
  std::set<std::string> done;
  const std::optional<std::string> failure = ForEachUnit(path, [&done](const nlohmann::json& unit) {
    if (!unit.contains("values") || !unit["values"].is_object()) return;
    if (unit.value("result", "") == "done") done.insert(UnitKey(ValuesFromJson(unit["values"])));
  });
  if (failure) return *failure;
  return done;
}

std::variant<std::map<std::string, ClaimOutcome>, std::string> ReadClaimOutcomes(
    const std::string& path) {
  std::map<std::string, ClaimOutcome> outcomes;
  const std::optional<std::string> failure =
      ForEachUnit(path, [&outcomes](const nlohmann::json& unit) {
        if (!unit.contains("claim") || !unit["claim"].is_string()) return;
        const bool sent =
            unit.contains("lines") && unit["lines"].is_array() && !unit["lines"].empty();
        outcomes[unit["claim"].get<std::string>()] = {unit.value("result", "") == "done", sent};
      });
  if (failure) return *failure;
  return outcomes;
}

ReportFile::~ReportFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Binary, so that each report line ends in a line feed alone on Windows as well.
std::optional<std::string> ReportFile::Open(const std::string& path) {
  errno = 0;
  file_ = OpenFile(path, "ab");
  if (file_ == nullptr) return ReasonOfErrno();
  return std::nullopt;
}

std::optional<std::string> ReportFile::Append(const nlohmann::json& unit) {
  const std::string line = JsonLine(unit) + "\n";
  std::lock_guard lock(mutex_);
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    return ReasonOfErrno();
  }
  return std::nullopt;
}
