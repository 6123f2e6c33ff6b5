#pragma once

#include <optional>
#include <string>
#include <string_view>

// What kind of failure ended a unit: a short ASCII code that the pool stores beside the
// failure's text (events.cause_kind), which the line's figures and the station window count
// failures by, and which exports and the page's JSON carry for other tools; and the words an
// operator reads for it. The text stays the detail: it holds the line and its values, so that
// no two units' texts need be alike.
enum class CauseKind {
  kNoReply,           // "no-reply": a line went unanswered within the reply timeout
  kUnexpectedReply,   // "unexpected-reply": a reply that does not match, or answers no line
  kNeverQuiet,        // "never-quiet": the module does not stop sending
  kPortLost,          // "port-lost": the module or adapter went away during the unit
  kOpenFailed,        // "open-failed": the port could not be opened; nothing was sent
  kPool,              // "pool": the identity pool was away or refused
  kValuesRefused,     // "values-refused": the identity's values cannot be sent
  kStationRestarted,  // "station-restarted": the station started again with the claim held
  kStationStopped,    // "station-stopped": the operator put a stopped station's claim in doubt
  kFailed,            // "failed": any other failure
};

std::string_view CauseCode(CauseKind kind);
// The operator's words for it ("no reply", "module never quiet").
std::string_view CauseWords(CauseKind kind);
// The kind a code names; none for a code this program does not know.
std::optional<CauseKind> CauseKindFromCode(std::string_view code);
// The words for a stored code: its kind's words, or the code itself when this program does not
// know it (a newer writer's).
std::string CauseWordsOfCode(std::string_view code);

// An SQL expression, read alike by SQLite and PostgreSQL, giving the code of the kind that a
// failure's stored text `column` shows, from the forms the batch and the unit runner write
// ("the unit failed after a line was sent: no reply to AT+NAMEBLE-1"); "failed" for a text of
// no known form. What `pool init` fills the kinds of a pool's earlier failures with.
std::string CauseCodeOfTextSql(std::string_view column);
