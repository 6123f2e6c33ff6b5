#include "station/pool/postgres_pool.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "station/identity/utc_time.h"
#include "station/pool/libpq_calls.h"
#include "station/pool/pool_keys.h"
#include "station/pool/pool_rules.h"
#include "station/pool/postgres_uri.h"
#include "station/pool/unit_events.h"

namespace {

// The schema, one step a version: step N brings version N to N + 1, its statements in one
// transaction.
const std::vector<std::vector<std::string>> kMigrationSteps = {
    // 0 -> 1
    {
        R"sql(CREATE TABLE pool_schema (version integer NOT NULL))sql",
        R"sql(CREATE TABLE identities (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text UNIQUE,
  mac text,
  mac_key text UNIQUE,
  uuid text,
  major text,
  minor text,
  beacon_key text UNIQUE,
  state text NOT NULL CHECK (state IN ('free', 'claimed', 'done', 'in_doubt', 'retired')),
  claim_token text UNIQUE,
  station text,
  port text,
  adapter_serial text,
  process bigint,
  claimed_at text,
  finished_at text,
  CHECK (state <> 'claimed' OR (claim_token IS NOT NULL AND station IS NOT NULL))
))sql",
        R"sql(CREATE INDEX identities_free ON identities (id) WHERE state = 'free')sql",
        R"sql(CREATE INDEX identities_station ON identities (station, state))sql",
        R"sql(CREATE TABLE events (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  identity_id bigint NOT NULL REFERENCES identities (id),
  at text NOT NULL,
  from_state text,
  to_state text NOT NULL,
  cause text NOT NULL,
  claim_token text,
  station text,
  port text,
  adapter_serial text,
  process bigint
))sql",
        R"sql(CREATE INDEX events_identity ON events (identity_id))sql",
        R"sql(INSERT INTO pool_schema (version) VALUES (0))sql",
    },
    // 1 -> 2: the keys are what the module receives; RekeyIdentities does the work.
    {},
    // 2 -> 3: what the line's figures look up: events by time, by identity in order, by
    // station in time; units (claims that ended) by identity, for each unit's test of an
    // earlier one; identities by state. Made only where missing (a pool may have been given
    // one by hand); the index by identity alone is the new one's prefix.
    {
        R"sql(CREATE INDEX IF NOT EXISTS events_at ON events (at))sql",
        R"sql(CREATE INDEX IF NOT EXISTS events_identity_order ON events (identity_id, id))sql",
        R"sql(DROP INDEX IF EXISTS events_identity)sql",
        R"sql(CREATE INDEX IF NOT EXISTS events_station_at ON events (station, at))sql",
        R"sql(CREATE INDEX IF NOT EXISTS events_unit_identity ON events (identity_id, id)
  WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free'))sql",
        R"sql(CREATE INDEX IF NOT EXISTS identities_state ON identities (state))sql",
    },
    // 3 -> 4: each unit's event says whether it was its identity's first unit (worked out here
    // for the units so far, in the order they were written; every later one as it ends), and
    // units are indexed by the hour with every column the line's figures read of them, so that
    // a day of units is counted from the index alone, in the order it groups them.
    {
        R"sql(ALTER TABLE events ADD COLUMN IF NOT EXISTS first_unit integer)sql",
        R"sql(UPDATE events SET first_unit = CASE WHEN EXISTS (SELECT 1 FROM events p
    WHERE p.identity_id = events.identity_id AND p.id < events.id
      AND p.from_state = 'claimed' AND p.to_state IN ('done', 'in_doubt', 'free'))
  THEN 0 ELSE 1 END
  WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free'))sql",
        R"sql(CREATE INDEX IF NOT EXISTS events_unit_hour
  ON events (substr(at, 1, 13), station, port, to_state, cause, first_unit, at)
  WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free'))sql",
    },
    // 4 -> 5: each failed unit's event holds its kind beside its text (worked out here from the
    // texts so far; every later one as it ends), and the index of units by the hour holds the
    // kind in place of the text.
    {
        R"sql(ALTER TABLE events ADD COLUMN IF NOT EXISTS cause_kind text)sql",
        FillCauseKindsSql(),
        kDropUnitHourIndex,
        kUnitHourIndex,
    },
};
// The version whose step keys every identity anew.
constexpr int kRekeyedVersion = 2;

// Taken by Init for its transactions, so that two stations running init at once migrate once.
constexpr const char* kInitLock = "SELECT pg_advisory_xact_lock(7406313920541)";

// The columns a claim is read from, in this order, by ClaimFrom.
constexpr const char* kClaimColumns =
    "id, name, mac, uuid, major, minor, claim_token, station, port, adapter_serial, process, "
    "claimed_at";

using Value = std::optional<std::string>;

struct ResultDeleter {
  void operator()(PGresult* result) const { Libpq().PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's message on one line: its line breaks (before a hint, say) become blanks.
std::string OneLine(const std::string& text) {
  std::string line;
  bool blank = false;
  for (const char c : text) {
    if (c == '\n' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

bool IsConnectionLoss(const char* sqlState) {
  if (sqlState == nullptr) return false;
  const std::string_view state(sqlState);
  return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

Value Field(const PGresult* result, int row, int column) {
  if (Libpq().PQgetisnull(result, row, column) != 0) return std::nullopt;
  return std::string(Libpq().PQgetvalue(result, row, column));
}

std::string Text(const PGresult* result, int row, int column) {
  return Libpq().PQgetvalue(result, row, column);
}

std::int64_t Number(const PGresult* result, int row, int column) {
  if (Libpq().PQgetisnull(result, row, column) != 0) return 0;
  return std::strtoll(Libpq().PQgetvalue(result, row, column), nullptr, 10);
}

std::optional<IdentityState> StateAt(const PGresult* result, int row, int column) {
  if (Libpq().PQgetisnull(result, row, column) != 0) return std::nullopt;
  return StateFromName(Libpq().PQgetvalue(result, row, column));
}

// A claim from the columns of kClaimColumns, which a query gives first.
Claim ClaimFrom(const PGresult* result, int row) {
  Claim claim;
  claim.identity.id = Number(result, row, 0);
  claim.identity.values.name = Field(result, row, 1);
  claim.identity.values.mac = Field(result, row, 2);
  claim.identity.values.uuid = Field(result, row, 3);
  claim.identity.values.major = Field(result, row, 4);
  claim.identity.values.minor = Field(result, row, 5);
  claim.token = Text(result, row, 6);
  claim.claimant.station = Text(result, row, 7);
  claim.claimant.port = Text(result, row, 8);
  claim.claimant.adapterSerial = Text(result, row, 9);
  claim.claimant.process = Number(result, row, 10);
  claim.claimedAt = Text(result, row, 11);
  return claim;
}

// Each column of a list such as kClaimColumns with a table's prefix ("i.id, i.name, ...").
std::string Qualified(const std::string& prefix, std::string_view columns) {
  std::string qualified = prefix;
  for (const char c : columns) {
    qualified += c;
    if (c == ' ') qualified += prefix;
  }
  return qualified;
}

// The TLS mode a connection asks for (sslmode in the URI, which libpq also sets from the older
// requiressl=1 and ssl=true, else the PGSSLMODE environment variable that libpq reads) when the
// connection may not go ahead without TLS; nothing otherwise.
std::optional<std::string> DemandedTlsMode(const PostgresReading& reading) {
  std::string mode;
  if (const std::string* given = OptionValue(reading, "sslmode")) mode = *given;
  if (mode.empty()) {
    const char* fromEnvironment = std::getenv("PGSSLMODE");
    if (fromEnvironment != nullptr) mode = fromEnvironment;
  }
  if (mode == "require" || mode == "verify-ca" || mode == "verify-full") return mode;
  return std::nullopt;
}

// Refuses a connection that asks for TLS where libpq was built without it, before anything is
// sent: the connection never goes ahead without the TLS that was asked for.
void RequireTlsSupport(const PostgresReading& reading, const std::string& shown) {
  const std::optional<std::string> mode = DemandedTlsMode(reading);
  if (!mode || Libpq().PQsslAttribute(nullptr, "library") != nullptr) return;
  throw PoolRefused("the pool " + shown + " asks for TLS (sslmode=" + *mode +
                    ") but this build of bleconf-cli connects to PostgreSQL without TLS; nothing "
                    "was done");
}

std::string IdList(const std::vector<std::int64_t>& ids) {
  std::string list = "{";
  for (const std::int64_t id : ids) {
    list += (list.size() > 1 ? "," : "") + std::to_string(id);
  }
  return list + "}";
}

class PostgresPool final : public IdentityPool {
 public:
  // `toRead`: every transaction of the session is read-only, so nothing done through this pool
  // can change it.
  PostgresPool(std::string uri, bool toRead)
      : uri_(std::move(uri)),
        reading_(ReadPostgresText(uri_)),
        shown_(reading_.shown),
        toRead_(toRead) {
    if (reading_.unreadable) {
      throw PoolRefused("the pool " + shown_ +
                        " is not a usable PostgreSQL URI: " + *reading_.unreadable);
    }
    RequireTlsSupport(reading_, shown_);
    // A server that vanishes from the network (a power cut, a cable) must not hold a call for
    // minutes: limits on connecting and on a silent TCP connection, which the URI may override.
    const char* const keywords[] = {"connect_timeout",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "tcp_user_timeout",
                                    "dbname",
                                    nullptr};
    const char* const values[] = {"10", "10", "5", "3", "30000", uri_.c_str(), nullptr};
    connection_ = Libpq().PQconnectdbParams(keywords, values, 1);
    if (connection_ == nullptr) throw PoolUnavailable(shown_ + ": out of memory");
    Libpq().PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
    if (Libpq().PQstatus(connection_) != CONNECTION_OK) {
      const std::string reason = ConnectionMessage();
      Libpq().PQfinish(connection_);
      throw PoolUnavailable(shown_ + ": " + reason);
    }
    try {
      MakeReadOnly();
    } catch (...) {  // no destructor runs for a half-made object
      Libpq().PQfinish(connection_);
      throw;
    }
  }

  ~PostgresPool() override { Libpq().PQfinish(connection_); }
  PostgresPool(const PostgresPool&) = delete;
  PostgresPool& operator=(const PostgresPool&) = delete;

  InitOutcome Init() override {
    std::optional<int> first;
    while (true) {
      Transaction transaction(*this);
      Run(kInitLock, {});
      const int version = VersionOrZero();
      if (!first) first = version;
      if (version > kPoolSchemaVersion) throw PoolRefused(NewerSchemaMessage(shown_, version));
      if (version == kPoolSchemaVersion) {
        transaction.Commit();
        break;
      }
      for (const std::string& statement : kMigrationSteps.at(static_cast<std::size_t>(version))) {
        Run(statement, {});
      }
      if (version + 1 == kRekeyedVersion) RekeyIdentities();
      Run("UPDATE pool_schema SET version = $1", {std::to_string(version + 1)});
      transaction.Commit();
    }
    if (*first == 0) return InitOutcome::kCreated;
    return *first < kPoolSchemaVersion ? InitOutcome::kMigrated : InitOutcome::kUpToDate;
  }

  void CheckSchema(int oldest) override { RequireSchema(shown_, VersionOrZero(), oldest); }

  std::vector<std::int64_t> Add(const std::vector<UnitValues>& identities,
                                const std::string& cause) override {
    for (const UnitValues& values : identities) IdentityKeyOf(values);  // all, before any
    std::vector<std::int64_t> ids;
    ids.reserve(identities.size());
    Transaction transaction(*this);
    const std::string at = UtcNow();
    for (const UnitValues& values : identities) {
      const IdentityKey key = KeyOf(values);
      if (const std::optional<HeldIdentity> held = HolderOf(key)) {
        throw PoolRefused(AlreadyHeldMessage(values, *held));
      }
      const UnitValues sent = SentValues(values);
      Result added = RunOrNull(
          "WITH i AS (INSERT INTO identities (name, mac, mac_key, uuid, major, minor, "
          "beacon_key, state) VALUES ($1, $2, $3, $4, $5, $6, $7, 'free') RETURNING id) "
          "INSERT INTO events (identity_id, at, to_state, cause) "
          "SELECT id, $8, 'free', $9 FROM i RETURNING identity_id",
          {sent.name, sent.mac, key.mac, sent.uuid, sent.major, sent.minor, key.beacon, at, cause},
          "23505");
      if (!added) {
        throw PoolRefused(Described(values) +
                          ": the pool already holds this identity, or it is given twice; "
                          "nothing was added");
      }
      ids.push_back(Number(added.get(), 0, 0));
    }
    transaction.Commit();
    return ids;
  }

  std::optional<Claim> ClaimNext(const Claimant& claimant, const std::string& token) override {
    const Result earlier = Run(std::string("SELECT ") + kClaimColumns +
                                   " FROM identities WHERE claim_token = $1 AND state = 'claimed'",
                               {token});
    if (Libpq().PQntuples(earlier.get()) > 0) return ClaimFrom(earlier.get(), 0);
    const Result taken =
        Run("WITH old AS (SELECT id, state FROM identities WHERE " +
                StateCondition(Asker::kNextClaim, IdentityState::kClaimed) +
                " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED), "
                "c AS (UPDATE identities i SET state = 'claimed', claim_token = $1, station = $2, "
                "port = $3, adapter_serial = $4, process = $5, claimed_at = $6, finished_at = NULL "
                "FROM old WHERE i.id = old.id RETURNING old.state AS from_state, " +
                Qualified("i.", kClaimColumns) +
                "), e AS (INSERT INTO events (identity_id, at, from_state, to_state, cause, "
                "claim_token, station, port, adapter_serial, process) SELECT id, claimed_at, "
                "from_state, 'claimed', 'claimed', claim_token, station, port, adapter_serial, "
                "process FROM c) SELECT " +
                kClaimColumns + " FROM c",
            {token, claimant.station, claimant.port, claimant.adapterSerial,
             std::to_string(claimant.process), UtcNow()});
    if (Libpq().PQntuples(taken.get()) == 0) return std::nullopt;
    return ClaimFrom(taken.get(), 0);
  }

  Claim Reclaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                const std::string& cause) override {
    const std::string number = std::to_string(id);
    const Result earlier = Run(std::string("SELECT ") + kClaimColumns +
                                   " FROM identities WHERE id = $1 AND claim_token = $2 AND "
                                   "state = 'claimed'",
                               {number, token});
    // The claim this same call made before, asked for again.
    if (Libpq().PQntuples(earlier.get()) > 0) return ClaimFrom(earlier.get(), 0);
    // Only a row this station may claim again is locked: a free identity named by mistake is
    // never held away from the claims of others.
    const Result taken =
        Run("WITH old AS (SELECT id, state FROM identities WHERE id = $1 AND station = $3 AND " +
                StateCondition(Asker::kOwnStation, IdentityState::kClaimed) +
                " FOR UPDATE), "
                "c AS (UPDATE identities i SET state = 'claimed', claim_token = $2, station = $3, "
                "port = $4, adapter_serial = $5, process = $6, claimed_at = $7, finished_at = NULL "
                "FROM old WHERE i.id = old.id RETURNING old.state AS from_state, " +
                Qualified("i.", kClaimColumns) +
                "), e AS (INSERT INTO events (identity_id, at, from_state, to_state, cause, "
                "claim_token, station, port, adapter_serial, process) SELECT id, claimed_at, "
                "from_state, 'claimed', $8, claim_token, station, port, adapter_serial, process "
                "FROM c) SELECT " +
                kClaimColumns + " FROM c",
            {number, token, claimant.station, claimant.port, claimant.adapterSerial,
             std::to_string(claimant.process), UtcNow(), cause});
    if (Libpq().PQntuples(taken.get()) > 0) return ClaimFrom(taken.get(), 0);

    const std::optional<Standing> found = StandingWhere("id", number);
    if (!found) throw PoolRefused(NotInPool(Asker::kOwnStation, id));
    const Asker by = found->station == claimant.station ? Asker::kOwnStation : Asker::kOtherStation;
    throw PoolRefused(Refusal(by, *found, IdentityState::kClaimed));
  }

  void Finish(const std::string& token, IdentityState to, const std::string& cause,
              std::optional<CauseKind> kind) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kClaimHolder, to)) {
      throw PoolRefused(*refused);
    }
    const Result ended = Run(
        "WITH old AS (SELECT id, state FROM identities WHERE claim_token = $1 AND " +
            StateCondition(Asker::kClaimHolder, to) +
            " FOR UPDATE), "
            "f AS (UPDATE identities i SET state = $2, finished_at = $3 FROM old WHERE i.id = "
            "old.id RETURNING old.state AS from_state, i.id, i.finished_at, i.claim_token, "
            "i.station, i.port, i.adapter_serial, i.process), "
            "e AS (INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, "
            "station, port, adapter_serial, process, cause_kind, first_unit) SELECT id, "
            "finished_at, from_state, $2, $4, claim_token, station, port, adapter_serial, "
            "process, $5, " +
            FirstUnitOf("f.id") + " FROM f) SELECT id FROM f",
        {token, std::string(StateName(to)), UtcNow(), cause, StoredKind(to, kind)});
    if (Libpq().PQntuples(ended.get()) > 0) return;

    const std::optional<Standing> found = StandingWhere("claim_token", token);
    if (!found) throw PoolRefused(ClaimNotHeld(token));
    if (Judge(Asker::kClaimHolder, found->state, to) == Verdict::kMadeBefore) return;
    throw PoolRefused(Refusal(Asker::kClaimHolder, *found, to));
  }

  void HoldStation(const std::string& station) override {
    if (!TryStationLock(station)) {
      throw PoolRefused("station " + station +
                        " is running already (another session of the pool holds it); one "
                        "station name belongs to one running bleconf-cli");
    }
    heldStation_ = station;
  }

  std::vector<Claim> ClaimsOf(const std::string& station) override {
    const Result rows = Run(std::string("SELECT ") + kClaimColumns +
                                " FROM identities WHERE state = 'claimed' AND station = $1 "
                                "ORDER BY id",
                            {station});
    std::vector<Claim> claims;
    for (int row = 0; row < Libpq().PQntuples(rows.get()); ++row) {
      claims.push_back(ClaimFrom(rows.get(), row));
    }
    return claims;
  }

  void Resolve(const std::vector<std::int64_t>& ids, IdentityState to,
               const std::string& cause) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kOperator, to)) {
      throw PoolRefused(*refused);
    }
    const std::set<std::int64_t> unique(ids.begin(), ids.end());
    const std::vector<std::int64_t> wanted(unique.begin(), unique.end());
    Transaction transaction(*this);
    const Result changed = Run(
        "WITH old AS (SELECT id, state FROM identities WHERE id = ANY($1::bigint[]) AND " +
            StateCondition(Asker::kOperator, to) +
            " FOR UPDATE), "
            "r AS (UPDATE identities i SET state = $2 FROM old WHERE i.id = old.id RETURNING "
            "old.state AS from_state, i.id, i.claim_token, i.station, i.port, i.adapter_serial, "
            "i.process), "
            "e AS (INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, "
            "station, port, adapter_serial, process) SELECT id, $3, from_state, $2, $4, "
            "claim_token, station, port, adapter_serial, process FROM r ORDER BY id) "
            "SELECT id FROM r",
        {IdList(wanted), std::string(StateName(to)), UtcNow(), cause});
    std::set<std::int64_t> missing = unique;
    for (int row = 0; row < Libpq().PQntuples(changed.get()); ++row) {
      missing.erase(Number(changed.get(), row, 0));
    }
    if (missing.empty()) {
      transaction.Commit();
      return;
    }
    // Some id could not be decided: say which, and change none (the transaction is rolled back).
    const std::int64_t first = *missing.begin();
    const std::optional<Standing> found = StandingWhere("id", std::to_string(first));
    if (!found) throw PoolRefused(NotInPool(Asker::kOperator, first));
    throw PoolRefused(Refusal(Asker::kOperator, *found, to));
  }

  PoolStatus Status() override {
    PoolStatus status;
    for (const IdentityState state :
         {IdentityState::kFree, IdentityState::kClaimed, IdentityState::kDone,
          IdentityState::kInDoubt, IdentityState::kRetired}) {
      status.counts[state] = 0;
    }
    const Result counts = Run("SELECT state, count(*) FROM identities GROUP BY state", {});
    for (int row = 0; row < Libpq().PQntuples(counts.get()); ++row) {
      if (const auto state = StateAt(counts.get(), row, 0)) {
        status.counts[*state] = static_cast<int>(Number(counts.get(), row, 1));
      }
    }
    const Result stations = Run(
        "SELECT station, count(*) FILTER (WHERE state = 'claimed'), "
        "count(*) FILTER (WHERE state = 'done'), count(*) FILTER (WHERE state = 'in_doubt'), "
        "min(finished_at) FILTER (WHERE state = 'done'), "
        "max(finished_at) FILTER (WHERE state = 'done') "
        "FROM identities WHERE station IS NOT NULL GROUP BY station ORDER BY station COLLATE \"C\"",
        {});
    for (int row = 0; row < Libpq().PQntuples(stations.get()); ++row) {
      StationStatus station;
      station.station = Text(stations.get(), row, 0);
      station.claimed = static_cast<int>(Number(stations.get(), row, 1));
      station.done = static_cast<int>(Number(stations.get(), row, 2));
      station.inDoubt = static_cast<int>(Number(stations.get(), row, 3));
      station.firstDone = Text(stations.get(), row, 4);
      station.lastDone = Text(stations.get(), row, 5);
      status.stations.push_back(std::move(station));
    }
    return status;
  }

  std::vector<IdentityRecord> Export() override {
    const Result rows = Run(
        std::string("SELECT ") + kClaimColumns + ", state, finished_at FROM identities ORDER BY id",
        {});
    std::vector<IdentityRecord> records;
    records.reserve(static_cast<std::size_t>(Libpq().PQntuples(rows.get())));
    for (int row = 0; row < Libpq().PQntuples(rows.get()); ++row) {
      const Claim claim = ClaimFrom(rows.get(), row);
      IdentityRecord record;
      record.identity = claim.identity;
      record.state = StateAt(rows.get(), row, 12).value_or(IdentityState::kFree);
      if (Libpq().PQgetisnull(rows.get(), row, 11) == 0) {
        record.claimant = claim.claimant;
        record.claimedAt = claim.claimedAt;
      }
      record.finishedAt = Text(rows.get(), row, 13);
      records.push_back(std::move(record));
    }
    return records;
  }

  std::vector<PoolEvent> Events() override {
    const Result rows =
        Run("SELECT id, identity_id, at, from_state, to_state, cause, claim_token, station, port, "
            "adapter_serial, process, cause_kind FROM events ORDER BY id",
            {});
    std::vector<PoolEvent> events;
    events.reserve(static_cast<std::size_t>(Libpq().PQntuples(rows.get())));
    for (int row = 0; row < Libpq().PQntuples(rows.get()); ++row) {
      PoolEvent event;
      event.id = Number(rows.get(), row, 0);
      event.identity = Number(rows.get(), row, 1);
      event.at = Text(rows.get(), row, 2);
      event.from = StateAt(rows.get(), row, 3);
      event.to = StateAt(rows.get(), row, 4).value_or(IdentityState::kFree);
      event.cause = Text(rows.get(), row, 5);
      if (Libpq().PQgetisnull(rows.get(), row, 6) == 0) {
        event.claimant = Claimant{Text(rows.get(), row, 7), Text(rows.get(), row, 8),
                                  Text(rows.get(), row, 9), Number(rows.get(), row, 10)};
      }
      event.kind = Text(rows.get(), row, 11);
      events.push_back(std::move(event));
    }
    return events;
  }

  // Read through a cursor, a batch of rows at a time, in a read-only transaction: libpq would
  // otherwise hold the whole result before the first row is passed on.
  void Select(std::string_view sql, const std::vector<std::string>& parameters,
              const std::function<void(const PoolRow&)>& row) override {
    constexpr const char* kBatch = "FETCH FORWARD 1000 FROM bleconf_select";
    // The server would take a count of values that the query does not use for a broken
    // connection; it is the query's fault, as SQLite says.
    const int used = ParameterCount(std::string(sql));
    if (used != static_cast<int>(parameters.size())) {
      throw PoolRefused("the pool " + shown_ + ": the query has " + std::to_string(used) +
                        " parameters; " + std::to_string(parameters.size()) + " given");
    }
    Run("BEGIN READ ONLY", {});
    Transaction transaction(*this, Transaction::kBegun);
    Run("DECLARE bleconf_select NO SCROLL CURSOR FOR " + std::string(sql),
        std::vector<Value>(parameters.begin(), parameters.end()));
    PoolRow values;
    while (true) {
      const Result batch = Run(kBatch, {});
      const int rows = Libpq().PQntuples(batch.get());
      const int columns = Libpq().PQnfields(batch.get());
      values.resize(static_cast<std::size_t>(columns));
      for (int at = 0; at < rows; ++at) {
        for (int column = 0; column < columns; ++column) {
          values[static_cast<std::size_t>(column)] = Field(batch.get(), at, column);
        }
        row(values);
      }
      if (rows == 0) break;
    }
    transaction.Commit();
  }

 private:
  // BEGIN now; ROLLBACK when it goes without Commit (a refusal or a lost connection).
  class Transaction {
   public:
    enum Begun { kBegun };
    explicit Transaction(PostgresPool& pool) : pool_(pool) { pool_.Run("BEGIN", {}); }
    // One its caller began otherwise.
    Transaction(PostgresPool& pool, Begun) : pool_(pool) {}
    ~Transaction() {
      if (!done_ && !pool_.broken_) {
        Result ignored(Libpq().PQexec(pool_.connection_, "ROLLBACK"));
        if (Libpq().PQstatus(pool_.connection_) != CONNECTION_OK) pool_.broken_ = true;
      }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
      pool_.Run("COMMIT", {});
      done_ = true;
    }

   private:
    PostgresPool& pool_;
    bool done_ = false;
  };

  std::string ConnectionMessage() const { return Scrubbed(Libpq().PQerrorMessage(connection_)); }

  // A message from libpq or the server on one line, with no password of the URI (as libpq read
  // it) in it, should one ever quote it.
  std::string Scrubbed(const std::string& message) const {
    std::string text = OneLine(message);
    for (const PostgresOption& option : reading_.options) {
      const std::string& secret = option.value;
      if (!option.secret || secret.empty()) continue;
      for (std::size_t at = text.find(secret); at != std::string::npos;
           at = text.find(secret, at)) {
        text.replace(at, secret.size(), "***");
        at += 3;
      }
    }
    return text;
  }

  // The identity that holds any part of `key`, if one does.
  std::optional<HeldIdentity> HolderOf(const IdentityKey& key) {
    const Result row =
        Run("SELECT id, state, name, mac, uuid, major, minor FROM identities WHERE name = $1 OR "
            "mac_key = $2 OR beacon_key = $3 ORDER BY id LIMIT 1",
            {key.name, key.mac, key.beacon});
    if (Libpq().PQntuples(row.get()) == 0) return std::nullopt;
    return HeldAt(row.get(), 0);
  }

  static HeldIdentity HeldAt(const PGresult* result, int row) {
    return {Number(result, row, 0), StateAt(result, row, 1).value_or(IdentityState::kFree),
            UnitValues{Field(result, row, 2), Field(result, row, 3), Field(result, row, 4),
                       Field(result, row, 5), Field(result, row, 6)}};
  }

  // Every identity's values and keys become what the module receives for them; refused, with
  // nothing changed, where two identities turn out to be one. Runs in Init's transaction.
  void RekeyIdentities() {
    const Result rows = Run(
        "SELECT id, state, name, mac, uuid, major, minor FROM identities ORDER BY id FOR UPDATE",
        {});
    std::vector<HeldIdentity> held;
    for (int row = 0; row < Libpq().PQntuples(rows.get()); ++row)
      held.push_back(HeldAt(rows.get(), row));
    const auto rekeyed = RekeyedIdentities(held);
    Run("UPDATE identities SET name = NULL, mac_key = NULL, beacon_key = NULL", {});
    for (std::size_t at = 0; at < held.size(); ++at) {
      const auto& [sent, key] = rekeyed[at];
      Run("UPDATE identities SET name = $1, mac = $2, mac_key = $3, uuid = $4, major = $5, "
          "minor = $6, beacon_key = $7 WHERE id = $8",
          {sent.name, sent.mac, key.mac, sent.uuid, sent.major, sent.minor, key.beacon,
           std::to_string(held[at].id)});
    }
  }

  // The schema version; 0 when there is no schema yet.
  int VersionOrZero() {
    const Result table = Run("SELECT to_regclass('pool_schema') IS NOT NULL", {});
    if (Text(table.get(), 0, 0) != "t") return 0;
    const Result version = Run("SELECT max(version) FROM pool_schema", {});
    return static_cast<int>(Number(version.get(), 0, 0));
  }

  // A connection lost earlier is made again before the next statement. The station's lock
  // went with the old session: it is taken again where it can be (a session the server has not
  // noticed as gone yet may still hold it; the station runs on, as it did at its start).
  void Reconnect() {
    if (!broken_ && Libpq().PQstatus(connection_) == CONNECTION_OK) return;
    Libpq().PQreset(connection_);
    if (Libpq().PQstatus(connection_) != CONNECTION_OK) {
      throw PoolUnavailable(shown_ + ": " + ConnectionMessage());
    }
    broken_ = false;
    MakeReadOnly();
    if (!heldStation_.empty()) TryStationLock(heldStation_);
  }

  // For a pool opened to read: the session's transactions are read-only from now on, and its
  // queries are never compiled to machine code (the line's figures are many short queries over
  // indexes, whose compiling took longer than running them). Set on every connection, the first
  // and each one made again.
  void MakeReadOnly() {
    if (!toRead_) return;
    Result set(
        Libpq().PQexec(connection_, "SET default_transaction_read_only = on; SET jit = off"));
    if (Libpq().PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
      const std::string reason = ConnectionMessage();
      if (Libpq().PQstatus(connection_) != CONNECTION_OK) {
        broken_ = true;
        throw PoolUnavailable(shown_ + ": " + reason);
      }
      throw PoolRefused("the pool " + shown_ + " cannot be read only: " + reason);
    }
  }

  // Whether the session now holds the station's advisory lock.
  bool TryStationLock(const std::string& station) {
    const Result held = Run("SELECT pg_try_advisory_lock($1::bigint)",
                            {std::to_string(static_cast<std::int64_t>(StationKey(station)))});
    return Text(held.get(), 0, 0) == "t";
  }

  // The identity whose `column` (id or claim_token) is `value`; none when no identity has it.
  std::optional<Standing> StandingWhere(const char* column, const std::string& value) {
    const Result row =
        Run(std::string("SELECT id, state, station FROM identities WHERE ") + column + " = $1",
            {value});
    if (Libpq().PQntuples(row.get()) == 0) return std::nullopt;
    return Standing{Number(row.get(), 0, 0),
                    StateAt(row.get(), 0, 1).value_or(IdentityState::kFree), Text(row.get(), 0, 2)};
  }

  // How many parameters the query uses, as the server reads it.
  int ParameterCount(const std::string& sql) {
    Reconnect();
    Checked(Result(Libpq().PQprepare(connection_, "", sql.c_str(), 0, nullptr)), nullptr);
    const Result described = Checked(Result(Libpq().PQdescribePrepared(connection_, "")), nullptr);
    return Libpq().PQnparams(described.get());
  }

  Result Run(const std::string& sql, const std::vector<Value>& values) {
    Result result = RunOrNull(sql, values, nullptr);
    return result;
  }

  // Runs one statement with its values as parameters. A failure with the SQLSTATE `tolerated`
  // gives no result; any other failure throws: PoolUnavailable when the connection is lost,
  // PoolRefused with the server's message otherwise.
  Result RunOrNull(const std::string& sql, const std::vector<Value>& values,
                   const char* tolerated) {
    Reconnect();
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const Value& value : values) pointers.push_back(value ? value->c_str() : nullptr);
    return Checked(
        Result(Libpq().PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0)),
        tolerated);
  }

  // The result of a statement when it succeeded; otherwise as RunOrNull says.
  Result Checked(Result result, const char* tolerated) {
    const ExecStatusType status = result ? Libpq().PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* sqlState =
        result ? Libpq().PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string message = Scrubbed(result ? Libpq().PQresultErrorMessage(result.get())
                                                : Libpq().PQerrorMessage(connection_));
    if (Libpq().PQstatus(connection_) != CONNECTION_OK || IsConnectionLoss(sqlState)) {
      broken_ = true;
      throw PoolUnavailable(shown_ + ": " + (message.empty() ? ConnectionMessage() : message));
    }
    if (tolerated != nullptr && sqlState != nullptr && std::string_view(sqlState) == tolerated) {
      return nullptr;
    }
    throw PoolRefused("the pool " + shown_ + ": " + message);
  }

  std::string heldStation_;  // the station whose lock this session holds
  std::string uri_;
  PostgresReading reading_;  // what libpq reads in the URI; its passwords stay out of messages
  std::string shown_;        // the URI as messages show it, without a password
  PGconn* connection_ = nullptr;
  bool broken_ = false;
  bool toRead_ = false;
};

}  // namespace

std::unique_ptr<IdentityPool> OpenPostgresPool(const std::string& uri) {
  return std::make_unique<PostgresPool>(uri, false);
}

std::unique_ptr<IdentityPool> OpenPostgresPoolToRead(const std::string& uri) {
  return std::make_unique<PostgresPool>(uri, true);
}
