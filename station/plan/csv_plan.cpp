#include "station/plan/csv_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/codepage.h"
#include "station/plan/csv_records.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace {

// The order must match kColumnNames: a name's index there is cast to a Column, and a Column is
// cast back to find its name.
enum class Column { kName, kMac, kUuid, kMajor, kMinor, kReset };
constexpr std::array<std::string_view, 6> kColumnNames = {"name",  "mac",   "uuid",
                                                          "major", "minor", "reset"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

PlanError AsPlanError(const CsvError& error) {
  return PlanError{error.line, error.column, error.message};
}

std::optional<bool> ResetValue(const std::string& text) {
  const std::string value = Lower(std::string(TrimBlanks(text)));
  if (value.empty() || value == "0" || value == "no" || value == "false") return false;
  if (value == "1" || value == "yes" || value == "true") return true;
  return std::nullopt;
}

// Returns a reference so that the caller can assign through it. ParseCsvPlan handles kReset
// itself, so the default case stands for kMinor.
std::optional<std::string>& ValueOf(UnitValues& values, Column column) {
  switch (column) {
    case Column::kName:
      return values.name;
    case Column::kMac:
      return values.mac;
    case Column::kUuid:
      return values.uuid;
    case Column::kMajor:
      return values.major;
    default:
      return values.minor;
  }
}

// Where the byte at `at` is: its line, and its field's number in that line.
PlanError ErrorAt(std::string_view text, std::size_t at, std::string message) {
  const std::string_view before = text.substr(0, at);
  const std::size_t lineStart = before.find_last_of('\n') + 1;  // npos + 1 == 0
  const auto lines = std::count(before.begin(), before.end(), '\n');
  const auto commas =
      std::count(before.begin() + static_cast<std::ptrdiff_t>(lineStart), before.end(), ',');
  return PlanError{static_cast<int>(lines) + 1, static_cast<int>(commas) + 1, std::move(message)};
}

}  // namespace

std::optional<PlanEncoding> PlanEncodingNamed(std::string_view name) {
  const std::string lower = Lower(std::string(name));
  if (lower == "utf-8") return PlanEncoding::kUtf8;
  if (lower == "cp936") return PlanEncoding::kCp936;
  return std::nullopt;
}

const char* NameOf(PlanEncoding encoding) {
  return encoding == PlanEncoding::kCp936 ? "cp936" : "utf-8";
}

std::variant<std::string, PlanError> DecodePlan(std::string_view bytes, PlanEncoding encoding) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (encoding == PlanEncoding::kUtf8) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t length = ValidUtf8Length(bytes.substr(at));
      if (length == 0) {
        return ErrorAt(bytes, at,
                       "not valid UTF-8; a plan saved as code page 936 (a spreadsheet on "
                       "Chinese Windows) reads with --plan-encoding cp936");
      }
      at += length;
    }
    // A byte-order mark stays in the text here; CsvReader drops it later.
    return std::string(bytes);
  }
  // Tested before converting, because EF BB is also a valid double-byte character in code page 936
  // and could pass as text.
  if (bytes.starts_with(kUtf8Mark)) {
    return PlanError{1, 1,
                     "starts with a UTF-8 byte-order mark: the plan is UTF-8 (give "
                     "--plan-encoding utf-8)"};
  }
  // Line by line, so that a byte with no character in code page 936 is found on its line.
  std::string utf8;
  utf8.reserve(bytes.size() * 3 / 2);
  for (std::size_t start = 0; start < bytes.size();) {
    // On a last line without '\n', find gives npos and the end becomes bytes.size(). Cutting at
    // '\n' splits no character, since trail bytes in code page 936 start at 0x40.
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
    const std::string_view line = bytes.substr(start, end - start);
    const std::string converted = Cp936ToUtf8(line);
    // The line must convert back to the same bytes; a difference shows that some byte had no
    // proper character.
    if (Utf8ToCp936(converted) != line) {
      std::size_t at = start;  // the first byte of the line that does not come back
      const std::string back = Utf8ToCp936(converted);
      while (at < end && at - start < back.size() && back[at - start] == bytes[at]) ++at;
      return ErrorAt(bytes, at, "not valid code page 936");
    }
    utf8 += converted;
    start = end;
  }
  return utf8;
}

std::variant<std::vector<PlanRow>, PlanError> ParseCsvPlan(std::string_view text) {
  CsvReader reader(text);
  std::vector<CsvField> record;
  std::optional<CsvError> error;
  if (!reader.Next(record, error)) return PlanError{1, 1, "the plan is empty (no header row)"};
  if (error) return AsPlanError(*error);

  std::vector<Column> columns;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const std::string name = Lower(std::string(TrimBlanks(record[i].text)));
    const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), name);
    const int column = static_cast<int>(i) + 1;
    if (known == kColumnNames.end()) {
      return PlanError{reader.RecordLine(), column,
                       "unknown column '" + name + "' (name, mac, uuid, major, minor, reset)"};
    }
    const auto kind = static_cast<Column>(known - kColumnNames.begin());
    if (std::find(columns.begin(), columns.end(), kind) != columns.end()) {
      return PlanError{reader.RecordLine(), column, "column '" + name + "' appears twice"};
    }
    columns.push_back(kind);
  }

  std::vector<PlanRow> rows;
  while (reader.Next(record, error)) {
    if (error) return AsPlanError(*error);
    const int line = reader.RecordLine();
    if (record.size() != columns.size()) {
      const int column = static_cast<int>(std::min(record.size(), columns.size())) + 1;
      return PlanError{line, column,
                       "the row has " + std::to_string(record.size()) + " fields, the header " +
                           std::to_string(columns.size())};
    }
    PlanRow row;
    row.row = line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == Column::kReset) {
        const std::optional<bool> reset = ResetValue(record[i].text);
        if (!reset) {
          return PlanError{line, static_cast<int>(i) + 1,
                           "reset: '" + record[i].text + "' is not 1/yes/true or 0/no/false"};
        }
        row.values.reset = *reset;
      } else if (!record[i].text.empty()) {
        ValueOf(row.values, columns[i]) = record[i].text;
      }
    }
    auto planned = LinesOfUnit(row.values);
    if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
      int column = 1;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (kColumnNames[static_cast<int>(columns[i])] == refusal->field) column = int(i) + 1;
      }
      const std::string field = refusal->field.empty() ? "row" : refusal->field;
      return PlanError{line, column, field + ": " + refusal->message};
    }
    row.lines = std::move(std::get<std::vector<UnitLine>>(planned));
    rows.push_back(std::move(row));
  }
  if (error) return AsPlanError(*error);
  if (const auto repeated = FindRepeatedIdentity(rows)) {
    constexpr std::array<Column, 3> kColumnOf = {Column::kName, Column::kMac, Column::kUuid};
    constexpr std::array<std::string_view, 3> kWhat = {"name", "MAC", "iBeacon UUID, major, minor"};
    const auto part = static_cast<std::size_t>(repeated->identity);
    const Column kind = kColumnOf[part];
    const int column =
        static_cast<int>(std::find(columns.begin(), columns.end(), kind) - columns.begin()) + 1;
    return PlanError{
        rows[repeated->index].row, column,
        std::string(kColumnNames[static_cast<int>(kind)]) + ": the same " +
            std::string(kWhat[part]) + " as line " + std::to_string(rows[repeated->earlier].row) +
            " (" + RepeatedText(*repeated, rows) + ") to the module: one identity, one module"};
  }
  return rows;
}
