#include "station/pool/cause_kind.h"

#include <array>
#include <utility>

namespace {

struct KindNames {
  CauseKind kind;
  std::string_view code;
  std::string_view words;
};

constexpr std::array<KindNames, 10> kKinds = {{
    {CauseKind::kNoReply, "no-reply", "no reply"},
    {CauseKind::kUnexpectedReply, "unexpected-reply", "unexpected reply"},
    {CauseKind::kNeverQuiet, "never-quiet", "module never quiet"},
    {CauseKind::kPortLost, "port-lost", "module or adapter gone mid-unit"},
    {CauseKind::kOpenFailed, "open-failed", "port cannot be opened"},
    {CauseKind::kPool, "pool", "identity pool"},
    {CauseKind::kValuesRefused, "values-refused", "values cannot be sent"},
    {CauseKind::kStationRestarted, "station-restarted", "station started again"},
    {CauseKind::kStationStopped, "station-stopped", "station stopped, put in doubt"},
    {CauseKind::kFailed, "failed", "other"},
}};

const KindNames& NamesOf(CauseKind kind) {
  for (const KindNames& names : kKinds) {
    if (names.kind == kind) return names;
  }
  return kKinds.back();
}

// How a text the batch writes at a unit's end begins. A failure of the unit itself is the unit
// runner's (or the port's) text after one of the first two beginnings.
struct Form {
  std::string_view start;
  std::optional<CauseKind> kind;  // none: the unit runner's text follows
};
constexpr std::array<Form, 6> kEndForms = {{
    {"the unit failed after a line was sent: ", std::nullopt},
    {"the unit failed before any line was sent: ", std::nullopt},
    {"the port did not open: ", CauseKind::kOpenFailed},
    {"its values cannot be sent: ", CauseKind::kValuesRefused},
    {"the station started again: ", CauseKind::kStationRestarted},
    {"station ", CauseKind::kStationStopped},  // "station st-01 is not running: ..."
}};
// How the unit runner's failure texts begin.
constexpr std::array<std::pair<std::string_view, CauseKind>, 6> kUnitForms = {{
    {"no reply to ", CauseKind::kNoReply},
    {"unexpected reply", CauseKind::kUnexpectedReply},
    {"port lost ", CauseKind::kPortLost},
    {"cannot send ", CauseKind::kPortLost},
    {"the module does not stop sending", CauseKind::kNeverQuiet},
    {"the reply to ", CauseKind::kNeverQuiet},  // "... does not end ..."
}};

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// `column` begins with `start` at character `from` (1-based): the forms are ASCII, so SQLite's
// and PostgreSQL's substr agree on them.
std::string Begins(std::string_view column, std::size_t from, std::string_view start) {
  return "substr(" + std::string(column) + ", " + std::to_string(from) + ", " +
         std::to_string(start.size()) + ") = " + Quoted(start);
}

}  // namespace

std::string_view CauseCode(CauseKind kind) {
  return NamesOf(kind).code;
}

std::string_view CauseWords(CauseKind kind) {
  return NamesOf(kind).words;
}

std::optional<CauseKind> CauseKindFromCode(std::string_view code) {
  for (const KindNames& names : kKinds) {
    if (names.code == code) return names.kind;
  }
  return std::nullopt;
}

std::string CauseWordsOfCode(std::string_view code) {
  if (const std::optional<CauseKind> kind = CauseKindFromCode(code)) {
    return std::string(CauseWords(*kind));
  }
  return std::string(code);
}

std::string CauseCodeOfTextSql(std::string_view column) {
  std::string sql = "CASE";
  for (const Form& form : kEndForms) {
    if (form.kind) {
      sql += " WHEN " + Begins(column, 1, form.start) + " THEN " + Quoted(CauseCode(*form.kind));
      continue;
    }
    for (const auto& [start, kind] : kUnitForms) {
      sql += " WHEN " + Begins(column, 1, form.start) + " AND " +
             Begins(column, form.start.size() + 1, start) + " THEN " + Quoted(CauseCode(kind));
    }
  }
  return sql + " ELSE " + Quoted(CauseCode(CauseKind::kFailed)) + " END";
}
