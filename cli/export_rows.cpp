/*
 * Turns pool records into JSON objects and those objects into CSV, so both formats come from the
 * same row. IdentityRow and EventRow fill the keys; the column lists choose and order what
 * CsvHeader and CsvLine write. The two sides meet only by name: a key missing from the list never
 * reaches the CSV, and a listed column missing from the row comes out empty.
 */
#include "cli/export_rows.h"

namespace {

// An empty text stands for "no value" in these records, which JSON shows as null.
nlohmann::json OrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// A claimant's columns; all null when there is none.
void AddClaimant(nlohmann::json& row, const std::optional<Claimant>& claimant) {
  row["station"] = claimant ? OrNull(claimant->station) : nullptr;
  row["port"] = claimant ? OrNull(claimant->port) : nullptr;
  row["adapter_serial"] = claimant ? OrNull(claimant->adapterSerial) : nullptr;
  row["process"] = claimant ? nlohmann::json(claimant->process) : nullptr;
}

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
std::string CsvField(const nlohmann::json& value) {
  if (value.is_null()) return "";
  // dump() would add JSON quotes and escapes to a text, so it serves only the other types: the
  // number 7 gives 7.
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // For example, a"b comes out as "a""b".
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

const std::vector<std::string>& IdentityColumns() {
  static const std::vector<std::string> columns = {
      "id",   "name",           "mac",     "uuid",       "major",      "minor", "state", "station",
      "port", "adapter_serial", "process", "claimed_at", "finished_at"};
  return columns;
}

const std::vector<std::string>& EventColumns() {
  static const std::vector<std::string> columns = {
      "id",   "identity",       "at",      "from",      "to", "cause", "station",
      "port", "adapter_serial", "process", "cause_kind"};
  return columns;
}

nlohmann::json IdentityRow(const IdentityRecord& record) {
  nlohmann::json row = {{"id", record.identity.id}};
  const UnitValues& values = record.identity.values;
  // A value the identity lacks gets no key here, where the columns further down get a null; the
  // CSV field is empty either way.
  if (values.name) row["name"] = *values.name;
  if (values.mac) row["mac"] = *values.mac;
  if (values.uuid) row["uuid"] = *values.uuid;
  if (values.major) row["major"] = *values.major;
  if (values.minor) row["minor"] = *values.minor;
  row["state"] = StateName(record.state);
  AddClaimant(row, record.claimant);
  row["claimed_at"] = OrNull(record.claimedAt);
  row["finished_at"] = OrNull(record.finishedAt);
  return row;
}

nlohmann::json EventRow(const PoolEvent& event) {
  nlohmann::json row = {{"id", event.id}, {"identity", event.identity}, {"at", event.at}};
  row["from"] = event.from ? nlohmann::json(StateName(*event.from)) : nullptr;
  row["to"] = StateName(event.to);
  row["cause"] = OrNull(event.cause);
  AddClaimant(row, event.claimant);
  row["cause_kind"] = OrNull(event.kind);
  return row;
}

std::string CsvHeader(const std::vector<std::string>& columns) {
  std::string header;
  for (const std::string& column : columns) header += (header.empty() ? "" : ",") + column;
  return header;
}

std::string CsvLine(const nlohmann::json& row, const std::vector<std::string>& columns) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) line += ",";
    // contains has to be asked first: row is const, and operator[] on a const object must not be
    // given a missing key.
    line += CsvField(row.contains(columns[i]) ? row[columns[i]] : nlohmann::json(nullptr));
  }
  return line;
}
