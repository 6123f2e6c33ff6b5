#include "cli/plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/codepage.h"
#include "text/cp936.h"

namespace {

enum class Column { kName, kMac, kUuid, kMajor, kMinor, kReset };
constexpr std::array<std::string_view, 6> kColumnNames = {"name",  "mac",   "uuid",
                                                          "major", "minor", "reset"};

struct Field {
  std::string text;
  int line;  // where the field starts
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits CSV text into records of fields. Empty lines are skipped.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // The next record, or an error; false at the end.
  bool Next(std::vector<Field>& record, std::optional<PlanError>& error) {
    record.clear();
    while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) SkipLineEnd();
    if (at_ >= text_.size()) return false;
    recordLine_ = line_;
    for (;;) {
      Field field{"", line_};
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!Quoted(field.text, error)) return true;
      } else {
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' &&
               text_[at_] != '\r') {
          if (text_[at_] == '"') {
            error = PlanError{line_, static_cast<int>(record.size()) + 1,
                              "a quote inside an unquoted field"};
            return true;
          }
          field.text += text_[at_++];
        }
      }
      record.push_back(std::move(field));
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size()) SkipLineEnd();
      return true;
    }
  }

  int RecordLine() const { return recordLine_; }

 private:
  void SkipLineEnd() {
    if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
    ++at_;
    ++line_;
  }

  bool Quoted(std::string& out, std::optional<PlanError>& error) {
    const int startLine = line_;
    ++at_;
    for (;;) {
      if (at_ >= text_.size()) {
        error = PlanError{startLine, 0, "a quoted field is not closed"};
        return false;
      }
      const char c = text_[at_++];
      if (c == '"') {
        if (at_ < text_.size() && text_[at_] == '"') {
          out += '"';
          ++at_;
          continue;
        }
        if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' && text_[at_] != '\r') {
          error = PlanError{line_, 0, "text after a closing quote"};
          return false;
        }
        return true;
      }
      if (c == '\n') ++line_;
      out += c;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  int recordLine_ = 1;
};

std::optional<bool> ResetValue(const std::string& text) {
  const std::string value = Lower(Trimmed(text));
  if (value.empty() || value == "0" || value == "no" || value == "false") return false;
  if (value == "1" || value == "yes" || value == "true") return true;
  return std::nullopt;
}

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

// The identity a row gives a module: its name and its MAC (digits only, upper case).
std::string MacDigits(const std::string& mac) {
  std::string digits;
  for (const char c : mac) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return digits;
}

// The first row that repeats an earlier row's name or MAC, and which of the two it repeats.
std::optional<std::pair<std::size_t, Column>> RepeatedIdentity(const std::vector<PlanRow>& rows) {
  std::set<std::string> names;
  std::set<std::string> macs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UnitValues& values = rows[i].values;
    if (values.name && !names.insert(*values.name).second) return {{i, Column::kName}};
    if (values.mac && !macs.insert(MacDigits(*values.mac)).second) return {{i, Column::kMac}};
  }
  return std::nullopt;
}

// The length of a well-formed UTF-8 character at the start of `rest`, or 0.
std::size_t ValidUtf8Length(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) return 1;
  const std::size_t expected = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
  return expected != 0 && Utf8CharLength(rest) == expected ? expected : 0;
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
    return std::string(bytes);
  }
  if (bytes.starts_with(kUtf8Mark)) {
    return PlanError{1, 1,
                     "starts with a UTF-8 byte-order mark: the plan is UTF-8 (give "
                     "--plan-encoding utf-8)"};
  }
  // Line by line, so that a byte with no character in code page 936 is found on its line.
  std::string utf8;
  utf8.reserve(bytes.size() * 3 / 2);
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
    const std::string_view line = bytes.substr(start, end - start);
    const std::string converted = Cp936ToUtf8(line);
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
  std::vector<Field> record;
  std::optional<PlanError> error;
  if (!reader.Next(record, error)) return PlanError{1, 1, "the plan is empty (no header row)"};
  if (error) return *error;

  std::vector<Column> columns;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const std::string name = Lower(Trimmed(record[i].text));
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
    if (error) return *error;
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
    auto planned = PlanUnit(row.values);
    if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
      int column = 1;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (kColumnNames[static_cast<int>(columns[i])] == refusal->field) column = int(i) + 1;
      }
      const std::string field = refusal->field.empty() ? "row" : refusal->field;
      return PlanError{line, column, field + ": " + refusal->message};
    }
    row.lines = std::move(std::get<std::vector<PlannedLine>>(planned));
    rows.push_back(std::move(row));
  }
  if (error) return *error;
  if (const auto repeated = RepeatedIdentity(rows)) {
    const auto [index, kind] = *repeated;
    const int column =
        static_cast<int>(std::find(columns.begin(), columns.end(), kind) - columns.begin()) + 1;
    const std::string field(kColumnNames[static_cast<int>(kind)]);
    return PlanError{
        rows[index].row, column,
        field + ": the same " + field + " as an earlier row (one identity, one module)"};
  }
  return rows;
}

namespace {

std::optional<uint64_t> ParseMac(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == ':' || c == '-' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 12) return std::nullopt;
  return std::stoull(digits, nullptr, 16);
}

std::string FormatMac(uint64_t value) {
  char text[18];
  std::snprintf(
      text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(value >> 40 & 0xFF),
      static_cast<unsigned>(value >> 32 & 0xFF), static_cast<unsigned>(value >> 24 & 0xFF),
      static_cast<unsigned>(value >> 16 & 0xFF), static_cast<unsigned>(value >> 8 & 0xFF),
      static_cast<unsigned>(value & 0xFF));
  return text;
}

}  // namespace

std::variant<std::vector<PlanRow>, Refusal> GeneratePlan(const GeneratedPlan& plan) {
  constexpr uint64_t kLastMac = 0xFFFFFFFFFFFFull;
  if (plan.count < 1) return Refusal{"count", "must be at least 1"};
  std::size_t runStart = std::string::npos;
  std::size_t runLength = 0;
  if (plan.namePattern) {
    runStart = plan.namePattern->find('#');
    if (runStart == std::string::npos) {
      return Refusal{"name-pattern", "holds no '#' for the unit's number"};
    }
    runLength = plan.namePattern->find_first_not_of('#', runStart);
    runLength = (runLength == std::string::npos ? plan.namePattern->size() : runLength) - runStart;
    if (plan.namePattern->find('#', runStart + runLength) != std::string::npos) {
      return Refusal{"name-pattern", "holds more than one run of '#'"};
    }
  }
  std::optional<uint64_t> firstMac;
  if (plan.firstMac) {
    firstMac = ParseMac(*plan.firstMac);
    if (!firstMac) return Refusal{"mac-first", "is not 12 hexadecimal digits"};
  }

  std::vector<PlanRow> rows;
  for (int i = 0; i < plan.count; ++i) {
    PlanRow row;
    row.row = i + 1;
    if (plan.namePattern) {
      std::string number = std::to_string(plan.firstNumber + i);
      if (number.size() < runLength) number.insert(0, runLength - number.size(), '0');
      row.values.name = std::string(*plan.namePattern).replace(runStart, runLength, number);
    }
    if (firstMac) {
      const long double mac =
          static_cast<long double>(*firstMac) + static_cast<long double>(plan.macStep) * i;
      if (mac < 0 || mac > kLastMac) {
        return Refusal{"mac-step", "unit " + std::to_string(i + 1) + " runs past the MAC range"};
      }
      row.values.mac = FormatMac(static_cast<uint64_t>(mac));
    }
    row.values.uuid = plan.uuid;
    row.values.major = plan.major;
    if (plan.firstMinor) row.values.minor = std::to_string(*plan.firstMinor + plan.minorStep * i);
    row.values.reset = plan.reset;
    auto planned = PlanUnit(row.values);
    if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
      Refusal named = *refusal;
      named.message = "unit " + std::to_string(i + 1) + ": " + named.message;
      if (named.field == "minor" && plan.firstMinor) named.field = "minor-first";
      if (named.field == "name" && plan.namePattern) named.field = "name-pattern";
      if (named.field == "mac" && plan.firstMac) named.field = "mac-first";
      return named;
    }
    row.lines = std::move(std::get<std::vector<PlannedLine>>(planned));
    rows.push_back(std::move(row));
  }
  if (const auto repeated = RepeatedIdentity(rows)) {
    const bool name = repeated->second == Column::kName;
    return Refusal{name ? "name-pattern" : "mac-step",
                   "unit " + std::to_string(repeated->first + 1) + " repeats an earlier " +
                       (name ? "name" : "MAC")};
  }
  return rows;
}
