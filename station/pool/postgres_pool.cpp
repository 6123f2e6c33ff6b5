#include "station/pool/postgres_pool.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "station/identity/utc_time.h"
#include "station/pool/libpq_calls.h"
#include "station/pool/pool_connection.h"
#include "station/pool/pool_keys.h"
#include "station/pool/pool_queries.h"
#include "station/pool/pool_rules.h"
#include "station/pool/postgres_uri.h"
#include "station/pool/unit_events.h"

namespace {

// What PostgreSQL's SQL says otherwise than SQLite's.
constexpr PoolDialect kPostgresDialect{
    .key = "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
    .bigInteger = "bigint",
    .schemaTableCount = "SELECT CASE WHEN to_regclass('pool_schema') IS NULL THEN 0 ELSE 1 END",
    .eventColumnCount =
        "SELECT count(*) FROM pg_attribute WHERE attrelid = 'events'::regclass "
        "AND attname = $1 AND NOT attisdropped",
    // Two stations running init at once step the schema up once.
    .initLock = "SELECT pg_advisory_xact_lock(7406313920541)",
    .lockRows = " FOR UPDATE",
    .byteOrder = " COLLATE \"C\"",
};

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

// A row's columns into `row`, each text in place of the one before it.
void ReadRow(const PGresult* result, int at, PoolRow& row) {
  for (std::size_t column = 0; column < row.size(); ++column) {
    const int field = static_cast<int>(column);
    if (Libpq().PQgetisnull(result, at, field) != 0) {
      row[column].reset();
      continue;
    }
    const char* text = Libpq().PQgetvalue(result, at, field);
    const auto size = static_cast<std::size_t>(Libpq().PQgetlength(result, at, field));
    if (row[column]) {
      row[column]->assign(text, size);
    } else {
      row[column].emplace(text, size);
    }
  }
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

class PostgresPool final : public IdentityPool, private PoolConnection {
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

  InitOutcome Init() override { return InitSchema(*this, kPostgresDialect, shown_); }

  void CheckSchema(int oldest) override {
    RequireSchema(shown_, SchemaVersion(*this, kPostgresDialect), oldest);
  }

  std::vector<std::int64_t> Add(const std::vector<UnitValues>& identities,
                                const std::string& cause) override {
    for (const UnitValues& values : identities) IdentityKeyOf(values);  // all, before any
    std::vector<std::int64_t> ids;
    ids.reserve(identities.size());
    PoolTransaction transaction(*this);
    const std::string at = UtcNow();
    for (const UnitValues& values : identities) {
      const IdentityKey key = KeyOf(values);
      if (const std::optional<HeldIdentity> held = HolderOf(*this, key)) {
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
      ids.push_back(std::strtoll(Libpq().PQgetvalue(added.get(), 0, 0), nullptr, 10));
    }
    transaction.Commit();
    return ids;
  }

  std::optional<Claim> ClaimNext(const Claimant& claimant, const std::string& token) override {
    if (std::optional<Claim> earlier = ClaimUnder(*this, token)) return earlier;
    std::optional<Claim> taken;
    Rows("WITH old AS (SELECT id, state FROM identities WHERE " +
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
          std::to_string(claimant.process), UtcNow()},
         [&](const PoolRow& row) { taken = ClaimAt(row); });
    return taken;
  }

  Claim Reclaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                const std::string& cause) override {
    const std::string number = std::to_string(id);
    std::optional<Claim> claim;
    const auto take = [&](const PoolRow& row) { claim = ClaimAt(row); };
    Rows(std::string("SELECT ") + kClaimColumns +
             " FROM identities WHERE id = $1 AND claim_token = $2 AND state = 'claimed'",
         {number, token}, take);
    // The claim this same call made before, asked for again.
    if (claim) return *claim;
    // Only a row this station may claim again is locked: a free identity named by mistake is
    // never held away from the claims of others.
    Rows("WITH old AS (SELECT id, state FROM identities WHERE id = $1 AND station = $3 AND " +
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
          std::to_string(claimant.process), UtcNow(), cause},
         take);
    if (claim) return *claim;

    const std::optional<Standing> found = StandingWhere(*this, "id", number);
    if (!found) throw PoolRefused(NotInPool(Asker::kOwnStation, id));
    const Asker by = found->station == claimant.station ? Asker::kOwnStation : Asker::kOtherStation;
    throw PoolRefused(Refusal(by, *found, IdentityState::kClaimed));
  }

  void Finish(const std::string& token, IdentityState to, const std::string& cause,
              std::optional<CauseKind> kind) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kClaimHolder, to)) {
      throw PoolRefused(*refused);
    }
    bool ended = false;
    Rows("WITH old AS (SELECT id, state FROM identities WHERE claim_token = $1 AND " +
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
         {token, std::string(StateName(to)), UtcNow(), cause, StoredKind(to, kind)},
         [&](const PoolRow&) { ended = true; });
    if (ended) return;

    const std::optional<Standing> found = StandingWhere(*this, "claim_token", token);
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
    return ::ClaimsOf(*this, station);
  }

  void Resolve(const std::vector<std::int64_t>& ids, IdentityState to,
               const std::string& cause) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kOperator, to)) {
      throw PoolRefused(*refused);
    }
    const std::set<std::int64_t> unique(ids.begin(), ids.end());
    const std::vector<std::int64_t> wanted(unique.begin(), unique.end());
    PoolTransaction transaction(*this);
    std::set<std::int64_t> missing = unique;
    Rows("WITH old AS (SELECT id, state FROM identities WHERE id = ANY($1::bigint[]) AND " +
             StateCondition(Asker::kOperator, to) +
             " FOR UPDATE), "
             "r AS (UPDATE identities i SET state = $2 FROM old WHERE i.id = old.id RETURNING "
             "old.state AS from_state, i.id, i.claim_token, i.station, i.port, i.adapter_serial, "
             "i.process), "
             "e AS (INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, "
             "station, port, adapter_serial, process) SELECT id, $3, from_state, $2, $4, "
             "claim_token, station, port, adapter_serial, process FROM r ORDER BY id) "
             "SELECT id FROM r",
         {IdList(wanted), std::string(StateName(to)), UtcNow(), cause},
         [&](const PoolRow& row) { missing.erase(NumberAt(row, 0)); });
    if (missing.empty()) {
      transaction.Commit();
      return;
    }
    // Some id could not be decided: say which, and change none (the transaction is rolled back).
    const std::int64_t first = *missing.begin();
    const std::optional<Standing> found = StandingWhere(*this, "id", std::to_string(first));
    if (!found) throw PoolRefused(NotInPool(Asker::kOperator, first));
    throw PoolRefused(Refusal(Asker::kOperator, *found, to));
  }

  PoolStatus Status() override { return ReadStatus(*this, kPostgresDialect); }
  std::vector<IdentityRecord> Export() override { return ReadIdentities(*this); }
  std::vector<PoolEvent> Events() override { return ReadEvents(*this); }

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
    PoolTransaction transaction(*this, PoolTransaction::kBegun);
    Run("DECLARE bleconf_select NO SCROLL CURSOR FOR " + std::string(sql),
        std::vector<PoolValue>(parameters.begin(), parameters.end()));
    PoolRow values;
    while (true) {
      const Result batch = Run(kBatch, {});
      const int rows = Libpq().PQntuples(batch.get());
      const int columns = Libpq().PQnfields(batch.get());
      values.resize(static_cast<std::size_t>(columns));
      for (int at = 0; at < rows; ++at) {
        ReadRow(batch.get(), at, values);
        row(values);
      }
      if (rows == 0) break;
    }
    transaction.Commit();
  }

 private:
  void Rows(std::string_view sql, const std::vector<PoolValue>& parameters,
            const std::function<void(const PoolRow&)>& row) override {
    const Result result = Run(std::string(sql), parameters);
    if (!row) return;
    PoolRow values(static_cast<std::size_t>(Libpq().PQnfields(result.get())));
    for (int at = 0; at < Libpq().PQntuples(result.get()); ++at) {
      ReadRow(result.get(), at, values);
      row(values);
    }
  }

  void Begin() override { Run("BEGIN", {}); }
  void Commit() override { Run("COMMIT", {}); }
  // A lost connection has no transaction left to roll back.
  void Rollback() noexcept override {
    if (broken_) return;
    Result ignored(Libpq().PQexec(connection_, "ROLLBACK"));
    if (Libpq().PQstatus(connection_) != CONNECTION_OK) broken_ = true;
  }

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
    return std::string_view(Libpq().PQgetvalue(held.get(), 0, 0)) == "t";
  }

  // How many parameters the query uses, as the server reads it.
  int ParameterCount(const std::string& sql) {
    Reconnect();
    Checked(Result(Libpq().PQprepare(connection_, "", sql.c_str(), 0, nullptr)), nullptr);
    const Result described = Checked(Result(Libpq().PQdescribePrepared(connection_, "")), nullptr);
    return Libpq().PQnparams(described.get());
  }

  Result Run(const std::string& sql, const std::vector<PoolValue>& values) {
    Result result = RunOrNull(sql, values, nullptr);
    return result;
  }

  // Runs one statement with its values as parameters. A failure with the SQLSTATE `tolerated`
  // gives no result; any other failure throws: PoolUnavailable when the connection is lost,
  // PoolRefused with the server's message otherwise.
  Result RunOrNull(const std::string& sql, const std::vector<PoolValue>& values,
                   const char* tolerated) {
    Reconnect();
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const PoolValue& value : values) pointers.push_back(value ? value->c_str() : nullptr);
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
