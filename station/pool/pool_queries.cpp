#include "station/pool/pool_queries.h"

#include <charconv>

#include "station/pool/unit_events.h"

namespace {

std::string TextAt(const PoolRow& row, std::size_t column) {
  return row[column].value_or("");
}

IdentityState StateAt(const PoolRow& row, std::size_t column) {
  return row[column] ? StateFromName(*row[column]).value_or(IdentityState::kFree)
                     : IdentityState::kFree;
}

// The claimant of the columns station, port, adapter_serial, process from `station` on: none
// when there is no station, the one test of whether an identity or event has a claimant.
std::optional<Claimant> ClaimantAt(const PoolRow& row, std::size_t station) {
  if (!row[station]) return std::nullopt;
  return Claimant{*row[station], TextAt(row, station + 1), TextAt(row, station + 2),
                  NumberAt(row, station + 3)};
}

// The first column of the one row a query gives, as a number; 0 when it gives none.
std::int64_t OneNumber(PoolConnection& connection, std::string_view sql,
                       const std::vector<PoolValue>& parameters = {}) {
  std::int64_t number = 0;
  connection.Rows(sql, parameters, [&](const PoolRow& row) { number = NumberAt(row, 0); });
  return number;
}

std::string Where(std::string_view where) {
  return where.empty() ? std::string() : " WHERE " + std::string(where);
}

// The columns of an identity, in the order IdentityRecordAt reads them.
constexpr const char* kIdentityRecordColumns =
    "id, name, mac, uuid, major, minor, state, station, port, adapter_serial, process, "
    "claimed_at, finished_at";
constexpr const char* kEventColumns =
    "id, identity_id, at, from_state, to_state, cause, station, port, adapter_serial, process, "
    "cause_kind";
constexpr const char* kHeldColumns = "id, state, name, mac, uuid, major, minor";

HeldIdentity HeldAt(const PoolRow& row) {
  return {NumberAt(row, 0), StateAt(row, 1), UnitValues{row[2], row[3], row[4], row[5], row[6]}};
}

// The schema, one step a version: step i brings version i to version i + 1. SQLite writes each
// table's text in its file as it is given here.
std::vector<std::string> StepStatements(int version, const PoolDialect& dialect) {
  const std::string key = dialect.key;
  const std::string bigInteger = dialect.bigInteger;
  switch (version) {
    case 0:
      return {
          "CREATE TABLE pool_schema (version INTEGER NOT NULL)",
          "INSERT INTO pool_schema (version) VALUES (0)",
          R"sql(CREATE TABLE identities (
  id )sql" + key +
              R"sql(,
  name TEXT UNIQUE,
  mac TEXT,
  mac_key TEXT UNIQUE,
  uuid TEXT,
  major TEXT,
  minor TEXT,
  beacon_key TEXT UNIQUE,
  state TEXT NOT NULL CHECK (state IN ('free', 'claimed', 'done', 'in_doubt', 'retired')),
  claim_token TEXT UNIQUE,
  station TEXT,
  port TEXT,
  adapter_serial TEXT,
  process )sql" +
              bigInteger + R"sql(,
  claimed_at TEXT,
  finished_at TEXT,
  CHECK (state <> 'claimed' OR (claim_token IS NOT NULL AND station IS NOT NULL))
))sql",
          "CREATE INDEX identities_free ON identities (id) WHERE state = 'free'",
          "CREATE INDEX identities_station ON identities (station, state)",
          R"sql(CREATE TABLE events (
  id )sql" + key +
              R"sql(,
  identity_id )sql" +
              bigInteger + R"sql( NOT NULL REFERENCES identities (id),
  at TEXT NOT NULL,
  from_state TEXT,
  to_state TEXT NOT NULL,
  cause TEXT NOT NULL,
  claim_token TEXT,
  station TEXT,
  port TEXT,
  adapter_serial TEXT,
  process )sql" +
              bigInteger + R"sql(
))sql",
          "CREATE INDEX events_identity ON events (identity_id)",
      };
    case 1:
      // The keys are what the module receives: RekeyIdentities does the work.
      return {};
    case 2:
      // What the line's figures look up: events by time, by identity in order, by station in
      // time; units (claims that ended) by identity, for each unit's test of an earlier one;
      // identities by state. Made only where missing (a pool may have been given one by hand);
      // the index by identity alone is the new one's prefix.
      return {
          "CREATE INDEX IF NOT EXISTS events_at ON events (at)",
          "CREATE INDEX IF NOT EXISTS events_identity_order ON events (identity_id, id)",
          "DROP INDEX IF EXISTS events_identity",
          "CREATE INDEX IF NOT EXISTS events_station_at ON events (station, at)",
          std::string("CREATE INDEX IF NOT EXISTS events_unit_identity ON events (identity_id, "
                      "id) WHERE ") +
              kUnitEnd,
          "CREATE INDEX IF NOT EXISTS identities_state ON identities (state)",
      };
    case 3:
      // Each unit's event says whether it was its identity's first unit (the column is added
      // first, where missing; worked out here for the units so far, in the order they were
      // written; every later one as it ends), and units are indexed by the hour with every
      // column the line's figures read of them, so that a day of units is counted from the
      // index alone, in the order it groups them.
      return {
          std::string("UPDATE events SET first_unit = CASE WHEN EXISTS (SELECT 1 FROM events p "
                      "WHERE p.identity_id = events.identity_id AND p.id < events.id AND "
                      "p.from_state = 'claimed' AND p.to_state IN ('done', 'in_doubt', 'free')) "
                      "THEN 0 ELSE 1 END WHERE ") +
              kUnitEnd,
          std::string("CREATE INDEX IF NOT EXISTS events_unit_hour ON events (substr(at, 1, 13), "
                      "station, port, to_state, cause, first_unit, at) WHERE ") +
              kUnitEnd,
      };
    case 4:
      // Each failed unit's event holds its kind beside its text (the column is added first,
      // where missing, and filled here from the texts so far; every later one as it ends), and
      // the index of units by the hour holds the kind in place of the text.
      return {FillCauseKindsSql(), kDropUnitHourIndex, kUnitHourIndex};
    default:
      return {};
  }
}

// The column a step adds to events before its statements, and its type; none for the others.
// Added only where missing: a pool may have been given it by hand.
std::optional<std::pair<const char*, const char*>> StepColumn(int version) {
  if (version == 3) return std::make_pair("first_unit", "INTEGER");
  if (version == 4) return std::make_pair("cause_kind", "TEXT");
  return std::nullopt;
}
// The version whose step keys every identity anew.
constexpr int kRekeyedVersion = 2;

// Every identity's values and keys become what the module receives for them; refused, with
// nothing changed, where two identities turn out to be one.
void RekeyIdentities(PoolConnection& connection, const PoolDialect& dialect) {
  std::vector<HeldIdentity> held;
  connection.Rows(
      std::string("SELECT ") + kHeldColumns + " FROM identities ORDER BY id" + dialect.lockRows, {},
      [&](const PoolRow& row) { held.push_back(HeldAt(row)); });
  const auto rekeyed = RekeyedIdentities(held);
  connection.Exec("UPDATE identities SET name = NULL, mac_key = NULL, beacon_key = NULL");
  for (std::size_t at = 0; at < held.size(); ++at) {
    const auto& [sent, key] = rekeyed[at];
    connection.Exec(
        "UPDATE identities SET name = $1, mac = $2, mac_key = $3, uuid = $4, major = $5, "
        "minor = $6, beacon_key = $7 WHERE id = $8",
        {sent.name, sent.mac, key.mac, sent.uuid, sent.major, sent.minor, key.beacon,
         std::to_string(held[at].id)});
  }
}

void StepUp(PoolConnection& connection, const PoolDialect& dialect, int version) {
  if (const auto column = StepColumn(version)) {
    if (OneNumber(connection, dialect.eventColumnCount, {std::string(column->first)}) == 0) {
      connection.Exec(std::string("ALTER TABLE events ADD COLUMN ") + column->first + " " +
                      column->second);
    }
  }
  for (const std::string& statement : StepStatements(version, dialect)) connection.Exec(statement);
  if (version + 1 == kRekeyedVersion) RekeyIdentities(connection, dialect);
  connection.Exec("UPDATE pool_schema SET version = $1", {std::to_string(version + 1)});
}

}  // namespace

std::int64_t NumberAt(const PoolRow& row, std::size_t column) {
  if (!row[column]) return 0;
  std::int64_t number = 0;
  const std::string& text = *row[column];
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

InitOutcome InitSchema(PoolConnection& connection, const PoolDialect& dialect,
                       const std::string& shown) {
  std::optional<int> first;
  while (true) {
    PoolTransaction transaction(connection);
    if (*dialect.initLock != '\0') connection.Exec(dialect.initLock);
    const int version = SchemaVersion(connection, dialect);
    if (!first) first = version;
    if (version > kPoolSchemaVersion) throw PoolRefused(NewerSchemaMessage(shown, version));
    if (version == kPoolSchemaVersion) {
      transaction.Commit();
      break;
    }
    StepUp(connection, dialect, version);
    transaction.Commit();
  }
  if (*first == 0) return InitOutcome::kCreated;
  return *first < kPoolSchemaVersion ? InitOutcome::kMigrated : InitOutcome::kUpToDate;
}

int SchemaVersion(PoolConnection& connection, const PoolDialect& dialect) {
  if (OneNumber(connection, dialect.schemaTableCount) == 0) return 0;
  return static_cast<int>(OneNumber(connection, "SELECT max(version) FROM pool_schema"));
}

PoolStatus ReadStatus(PoolConnection& connection, const PoolDialect& dialect) {
  PoolStatus status;
  for (const IdentityState state :
       {IdentityState::kFree, IdentityState::kClaimed, IdentityState::kDone,
        IdentityState::kInDoubt, IdentityState::kRetired}) {
    status.counts[state] = 0;
  }
  connection.Rows("SELECT state, count(*) FROM identities GROUP BY state", {},
                  [&](const PoolRow& row) {
                    if (const auto state = StateFromName(TextAt(row, 0))) {
                      status.counts[*state] = static_cast<int>(NumberAt(row, 1));
                    }
                  });
  connection.Rows(std::string("SELECT station, sum(CASE WHEN state = 'claimed' THEN 1 ELSE 0 END), "
                              "sum(CASE WHEN state = 'done' THEN 1 ELSE 0 END), "
                              "sum(CASE WHEN state = 'in_doubt' THEN 1 ELSE 0 END), "
                              "min(CASE WHEN state = 'done' THEN finished_at END), "
                              "max(CASE WHEN state = 'done' THEN finished_at END) FROM identities "
                              "WHERE station IS NOT NULL GROUP BY station ORDER BY station") +
                      dialect.byteOrder,
                  {}, [&](const PoolRow& row) {
                    status.stations.push_back({TextAt(row, 0), static_cast<int>(NumberAt(row, 1)),
                                               static_cast<int>(NumberAt(row, 2)),
                                               static_cast<int>(NumberAt(row, 3)), TextAt(row, 4),
                                               TextAt(row, 5)});
                  });
  return status;
}

std::string IdentityRecordsSql(std::string_view where) {
  return std::string("SELECT ") + kIdentityRecordColumns + " FROM identities" + Where(where) +
         " ORDER BY id";
}

IdentityRecord IdentityRecordAt(const PoolRow& row) {
  IdentityRecord record;
  record.identity.id = NumberAt(row, 0);
  record.identity.values = {row[1], row[2], row[3], row[4], row[5]};
  record.state = StateAt(row, 6);
  record.claimant = ClaimantAt(row, 7);
  record.claimedAt = TextAt(row, 11);
  record.finishedAt = TextAt(row, 12);
  return record;
}

std::string PoolEventsSql(std::string_view where) {
  return std::string("SELECT ") + kEventColumns + " FROM events" + Where(where) + " ORDER BY id";
}

PoolEvent PoolEventAt(const PoolRow& row) {
  PoolEvent event;
  event.id = NumberAt(row, 0);
  event.identity = NumberAt(row, 1);
  event.at = TextAt(row, 2);
  if (row[3]) event.from = StateFromName(*row[3]);
  event.to = StateAt(row, 4);
  event.cause = TextAt(row, 5);
  event.claimant = ClaimantAt(row, 6);
  event.kind = TextAt(row, 10);
  return event;
}

std::vector<IdentityRecord> ReadIdentities(PoolConnection& connection) {
  std::vector<IdentityRecord> records;
  connection.Rows(IdentityRecordsSql(), {},
                  [&](const PoolRow& row) { records.push_back(IdentityRecordAt(row)); });
  return records;
}

std::vector<PoolEvent> ReadEvents(PoolConnection& connection) {
  std::vector<PoolEvent> events;
  connection.Rows(PoolEventsSql(), {},
                  [&](const PoolRow& row) { events.push_back(PoolEventAt(row)); });
  return events;
}

Claim ClaimAt(const PoolRow& row) {
  Claim claim;
  claim.identity.id = NumberAt(row, 0);
  claim.identity.values = {row[1], row[2], row[3], row[4], row[5]};
  claim.token = TextAt(row, 6);
  claim.claimant = {TextAt(row, 7), TextAt(row, 8), TextAt(row, 9), NumberAt(row, 10)};
  claim.claimedAt = TextAt(row, 11);
  return claim;
}

std::optional<Claim> ClaimUnder(PoolConnection& connection, const std::string& token) {
  std::optional<Claim> claim;
  connection.Rows(std::string("SELECT ") + kClaimColumns +
                      " FROM identities WHERE claim_token = $1 AND state = 'claimed'",
                  {token}, [&](const PoolRow& row) { claim = ClaimAt(row); });
  return claim;
}

std::vector<Claim> ClaimsOf(PoolConnection& connection, const std::string& station) {
  std::vector<Claim> claims;
  connection.Rows(std::string("SELECT ") + kClaimColumns +
                      " FROM identities WHERE state = 'claimed' AND station = $1 ORDER BY id",
                  {station}, [&](const PoolRow& row) { claims.push_back(ClaimAt(row)); });
  return claims;
}

std::optional<Standing> StandingWhere(PoolConnection& connection, const char* column,
                                      const std::string& value) {
  std::optional<Standing> found;
  connection.Rows(
      std::string("SELECT id, state, station FROM identities WHERE ") + column + " = $1", {value},
      [&](const PoolRow& row) {
        found = Standing{NumberAt(row, 0), StateAt(row, 1), TextAt(row, 2)};
      });
  return found;
}

std::optional<HeldIdentity> HolderOf(PoolConnection& connection, const IdentityKey& key) {
  std::optional<HeldIdentity> held;
  connection.Rows(std::string("SELECT ") + kHeldColumns +
                      " FROM identities WHERE name = $1 OR mac_key = $2 OR beacon_key = $3 "
                      "ORDER BY id LIMIT 1",
                  {key.name, key.mac, key.beacon}, [&](const PoolRow& row) { held = HeldAt(row); });
  return held;
}
