#include "station/pool/sqlite_pool.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "station/identity/utc_time.h"
#include "station/pool/pool_keys.h"
#include "station/pool/pool_rules.h"
#include "station/pool/unit_events.h"

namespace {

// How long a change waits for another process's write lock before the pool counts as away:
// 10 s. BLECONF_POOL_BUSY_TIMEOUT_MS (milliseconds) sets it otherwise; that is a test hook, so
// that a test can make the pool away for a moment by holding its write lock; stations leave it
// unset. A value that is not a whole number of milliseconds is passed over.
int BusyTimeoutMs() {
  constexpr int kBusyTimeoutMs = 10'000;
  const char* setting = std::getenv("BLECONF_POOL_BUSY_TIMEOUT_MS");
  if (setting == nullptr) return kBusyTimeoutMs;
  const std::string_view text(setting);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return kBusyTimeoutMs;
  }
  return value;
}

// The schema, one step a version: step i brings version i to version i + 1.
const char* const kSchemaSteps[] = {
    R"sql(
CREATE TABLE pool_schema (version INTEGER NOT NULL);
INSERT INTO pool_schema (version) VALUES (0);
CREATE TABLE identities (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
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
  process INTEGER,
  claimed_at TEXT,
  finished_at TEXT,
  CHECK (state <> 'claimed' OR (claim_token IS NOT NULL AND station IS NOT NULL))
);
CREATE INDEX identities_free ON identities (id) WHERE state = 'free';
CREATE INDEX identities_station ON identities (station, state);
CREATE TABLE events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  identity_id INTEGER NOT NULL REFERENCES identities (id),
  at TEXT NOT NULL,
  from_state TEXT,
  to_state TEXT NOT NULL,
  cause TEXT NOT NULL,
  claim_token TEXT,
  station TEXT,
  port TEXT,
  adapter_serial TEXT,
  process INTEGER
);
CREATE INDEX events_identity ON events (identity_id);
)sql",
    // 1 -> 2: the keys are what the module receives; RekeyIdentities does the work.
    "",
    // 2 -> 3: what the line's figures look up: events by time, by identity in order, by
    // station in time; units (claims that ended) by identity, for each unit's test of an
    // earlier one; identities by state. Made only where missing (a pool may have been given
    // one by hand); the index by identity alone is the new one's prefix.
    R"sql(
CREATE INDEX IF NOT EXISTS events_at ON events (at);
CREATE INDEX IF NOT EXISTS events_identity_order ON events (identity_id, id);
DROP INDEX IF EXISTS events_identity;
CREATE INDEX IF NOT EXISTS events_station_at ON events (station, at);
CREATE INDEX IF NOT EXISTS events_unit_identity ON events (identity_id, id)
  WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free');
CREATE INDEX IF NOT EXISTS identities_state ON identities (state);
)sql",
    // 3 -> 4: each unit's event says whether it was its identity's first unit (the column is
    // added by AddFirstUnitColumn, where missing; worked out here for the units so far, in the
    // order they were written; every later one as it ends), and units are indexed by the hour
    // with every column the line's figures read of them, so that a day of units is counted
    // from the index alone, in the order it groups them.
    R"sql(
UPDATE events SET first_unit = CASE WHEN EXISTS (SELECT 1 FROM events p
    WHERE p.identity_id = events.identity_id AND p.id < events.id
      AND p.from_state = 'claimed' AND p.to_state IN ('done', 'in_doubt', 'free'))
  THEN 0 ELSE 1 END
  WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free');
CREATE INDEX IF NOT EXISTS events_unit_hour
  ON events (substr(at, 1, 13), station, port, to_state, cause, first_unit, at)
  WHERE from_state = 'claimed' AND to_state IN ('done', 'in_doubt', 'free');
)sql",
    // 4 -> 5: each failed unit's event holds its kind beside its text (the column is added and
    // filled from the texts so far by AddCauseKinds; every later one as it ends), and the index
    // of units by the hour holds the kind in place of the text.
    "",
};
// The version whose step keys every identity anew.
constexpr int kRekeyedVersion = 2;
// The version whose step gives events their first_unit column.
constexpr int kFirstUnitVersion = 4;
// The version whose step gives events their cause_kind column.
constexpr int kCauseKindVersion = 5;
static_assert(std::size(kSchemaSteps) == kPoolSchemaVersion);

constexpr const char* kClaimColumns =
    "id, name, mac, uuid, major, minor, claim_token, station, port, adapter_serial, process, "
    "claimed_at";

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::optional<std::string>& text) {
    const int result = text ? sqlite3_bind_text(statement_, index, text->data(),
                                                static_cast<int>(text->size()), SQLITE_TRANSIENT)
                            : sqlite3_bind_null(statement_, index);
    if (result != SQLITE_OK) Fail();
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    return Bind(index, std::optional<std::string>(text));
  }
  Statement& Bind(int index, const char* text) { return Bind(index, std::string(text)); }
  Statement& Bind(int index, std::int64_t number) {
    if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK) Fail();
    return *this;
  }

  // Binds parameters[i] to $<i + 1> by its name, wherever it stands in the statement (SQLite
  // numbers named parameters in the order they first appear). As PostgreSQL does, a statement
  // must use every parameter given and no other.
  void BindNumbered(const std::vector<std::string>& parameters) {
    for (std::size_t at = 0; at < parameters.size(); ++at) {
      const std::string name = "$" + std::to_string(at + 1);
      const int index = sqlite3_bind_parameter_index(statement_, name.c_str());
      if (index == 0) throw PoolRefused("the pool: the query does not use its parameter " + name);
      Bind(index, parameters[at]);
    }
    if (sqlite3_bind_parameter_count(statement_) != static_cast<int>(parameters.size())) {
      throw PoolRefused("the pool: the query has " +
                        std::to_string(sqlite3_bind_parameter_count(statement_)) + " parameters; " +
                        std::to_string(parameters.size()) + " given");
    }
  }

  int Columns() const { return sqlite3_column_count(statement_); }

  // True while there is a row to read.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail();
  }
  void Run() {
    while (Step()) {
    }
  }
  // Runs a statement that returns no row and makes it ready for new values: SQLITE_DONE, or
  // the extended code of its failure (the connection keeps the message).
  int RunOnce() {
    const int result = sqlite3_step(statement_);
    const int code = result == SQLITE_DONE ? result : sqlite3_extended_errcode(db_);
    sqlite3_reset(statement_);
    return code;
  }

  std::optional<std::string> Text(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::string TextOr(int column, const char* fallback = "") const {
    return Text(column).value_or(fallback);
  }
  std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  [[noreturn]] void Fail() const;

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A busy file or a failing disk may pass; anything else is the pool's answer.
[[noreturn]] void ThrowFor(sqlite3* db, const std::string& doing) {
  const int code = sqlite3_extended_errcode(db);
  const std::string message = doing + ": " + sqlite3_errmsg(db);
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
      throw PoolUnavailable(message);
    default:
      throw PoolRefused(message);
  }
}

void Statement::Fail() const {
  ThrowFor(db_, "the pool");
}

Claim ClaimFrom(const Statement& row) {
  Claim claim;
  claim.identity.id = row.Number(0);
  claim.identity.values.name = row.Text(1);
  claim.identity.values.mac = row.Text(2);
  claim.identity.values.uuid = row.Text(3);
  claim.identity.values.major = row.Text(4);
  claim.identity.values.minor = row.Text(5);
  claim.token = row.TextOr(6);
  claim.claimant = {row.TextOr(7), row.TextOr(8), row.TextOr(9), row.Number(10)};
  claim.claimedAt = row.TextOr(11);
  return claim;
}

// An identity from the columns id, state, station, which a query gives first.
Standing StandingFrom(const Statement& row) {
  return {row.Number(0), StateFromName(row.TextOr(1)).value_or(IdentityState::kFree),
          row.TextOr(2)};
}

class SqlitePool final : public IdentityPool {
 public:
  // How the file is opened: to change it (made when missing with kCreate) or to read only.
  enum class Access { kCreate, kChange, kRead };

  SqlitePool(const std::string& path, Access access) : path_(path) {
    if (access != Access::kCreate && KindOfEntry(path) == EntryKind::kMissing) {
      throw PoolRefused("no pool at " + path + ": bleconf-cli pool init --pool " + path +
                        " makes one");
    }
    const int flags = (access == Access::kRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      (access == Access::kCreate ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      if (const int cause = db_ != nullptr ? sqlite3_system_errno(db_) : 0; cause != 0) {
        reason += ": " + SystemErrorTextUtf8(std::error_code(cause, std::generic_category()));
      }
      sqlite3_close(db_);
      db_ = nullptr;
      throw PoolUnavailable("cannot open the pool " + path + ": " + reason);
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs());
    sqlite3_extended_result_codes(db_, 1);
    // WAL lets readers go on while one process writes; FULL makes each change durable at its
    // commit, so a power cut keeps every claim that was answered.
    // A reader leaves the journal as the pool's writers set it.
    try {
      Execute(
          access == Access::kRead
              ? "PRAGMA foreign_keys = ON;"
              : "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;",
          "cannot open the pool " + path);
    } catch (...) {  // a file that is no database: no destructor runs for a half-made object
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqlitePool() override { sqlite3_close(db_); }

  InitOutcome Init() override {
    return Transaction([&] {
      const int version = StoredVersion();
      if (version > kPoolSchemaVersion) throw PoolRefused(NewerSchemaMessage(path_, version));
      if (version == kPoolSchemaVersion) return InitOutcome::kUpToDate;
      for (int step = std::max(version, 0); step < kPoolSchemaVersion; ++step) {
        if (step + 1 == kFirstUnitVersion) AddFirstUnitColumn();
        Execute(kSchemaSteps[step], "cannot make the pool's schema");
        if (step + 1 == kCauseKindVersion) AddCauseKinds();
        if (step + 1 == kRekeyedVersion) RekeyIdentities();
        Statement(db_, "UPDATE pool_schema SET version = ?").Bind(1, std::int64_t{step + 1}).Run();
      }
      return version < 0 ? InitOutcome::kCreated : InitOutcome::kMigrated;
    });
  }

  void CheckSchema(int oldest) override { RequireSchema(path_, StoredVersion(), oldest); }

  std::vector<std::int64_t> Add(const std::vector<UnitValues>& identities,
                                const std::string& cause) override {
    return Transaction([&] {
      std::vector<std::int64_t> ids;
      Statement insert(db_,
                       "INSERT INTO identities (name, mac, mac_key, uuid, major, minor, "
                       "beacon_key, state) VALUES (?, ?, ?, ?, ?, ?, ?, 'free')");
      for (const UnitValues& values : identities) {
        const IdentityKey key = IdentityKeyOf(values);
        if (const std::optional<HeldIdentity> held = HolderOf(key)) {
          throw PoolRefused(AlreadyHeldMessage(values, *held));
        }
        const UnitValues sent = SentValues(values);
        insert.Bind(1, sent.name).Bind(2, sent.mac).Bind(3, key.mac).Bind(4, sent.uuid);
        insert.Bind(5, sent.major).Bind(6, sent.minor).Bind(7, key.beacon);
        if (const int result = insert.RunOnce(); result != SQLITE_DONE) {
          ThrowFor(db_, "cannot add " + Described(values));
        }
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        ids.push_back(id);
        Event(id, std::nullopt, IdentityState::kFree, cause, std::nullopt, {});
      }
      return ids;
    });
  }

  std::optional<Claim> ClaimNext(const Claimant& claimant, const std::string& token) override {
    return Transaction([&]() -> std::optional<Claim> {
      if (std::optional<Claim> earlier = ClaimByToken(token)) return earlier;
      const std::string lowest = "SELECT id, state, station FROM identities WHERE " +
                                 StateCondition(Asker::kNextClaim, IdentityState::kClaimed) +
                                 " ORDER BY id LIMIT 1";
      Statement next(db_, lowest.c_str());
      if (!next.Step()) return std::nullopt;
      const Standing found = StandingFrom(next);
      TakeClaim(found.id, claimant, token, found.state, "claimed");
      return ClaimByToken(token);
    });
  }

  Claim Reclaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                const std::string& cause) override {
    return Transaction([&] {
      if (std::optional<Claim> earlier = ClaimByToken(token)) return *earlier;
      const std::optional<Standing> found = StandingWhere("id", id);
      if (!found) throw PoolRefused(NotInPool(Asker::kOwnStation, id));
      const Asker by =
          found->station == claimant.station ? Asker::kOwnStation : Asker::kOtherStation;
      if (Judge(by, found->state, IdentityState::kClaimed) != Verdict::kMake) {
        throw PoolRefused(Refusal(by, *found, IdentityState::kClaimed));
      }
      TakeClaim(id, claimant, token, found->state, cause);
      return *ClaimByToken(token);
    });
  }

  void Finish(const std::string& token, IdentityState to, const std::string& cause,
              std::optional<CauseKind> kind) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kClaimHolder, to)) {
      throw PoolRefused(*refused);
    }
    Transaction([&] {
      const std::optional<Standing> found = StandingWhere("claim_token", token);
      if (!found) throw PoolRefused(ClaimNotHeld(token));
      switch (Judge(Asker::kClaimHolder, found->state, to)) {
        case Verdict::kMake:
          ChangeState(found->id, found->state, to, cause, FinishedAt::kStamp, StoredKind(to, kind));
          break;
        case Verdict::kMadeBefore:
          break;
        case Verdict::kRefuse:
          throw PoolRefused(Refusal(Asker::kClaimHolder, *found, to));
      }
      return 0;
    });
  }

  void HoldStation(const std::string& station) override {
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(StationKey(station)));
    const std::string lockPath = path_ + ".station-" + key + ".lock";
    auto lock = std::make_unique<FileLock>();
    switch (lock->Lock(lockPath)) {
      case FileLock::Result::kLocked:
        stationLocks_.push_back(std::move(lock));
        return;
      case FileLock::Result::kFailed:
        throw PoolUnavailable("cannot lock " + lockPath + " for station " + station + ": " +
                              lock->Cause());
      case FileLock::Result::kHeld:
        break;
    }
    const FileLock::Holder& holder = lock->HeldBy();
    std::string who = "another program";
    if (holder.pid != 0) {
      who += " (process " + std::to_string(holder.pid);
      if (!holder.program.empty()) who += ", " + holder.program;
      who += ")";
    }
    throw PoolRefused("station " + station + " is running already in " + who +
                      "; one station name belongs to one running bleconf-cli");
  }

  std::vector<Claim> ClaimsOf(const std::string& station) override {
    Statement rows(db_, (std::string("SELECT ") + kClaimColumns +
                         " FROM identities WHERE state = 'claimed' AND station = ? ORDER BY id")
                            .c_str());
    rows.Bind(1, station);
    std::vector<Claim> claims;
    while (rows.Step()) claims.push_back(ClaimFrom(rows));
    return claims;
  }

  void Resolve(const std::vector<std::int64_t>& ids, IdentityState to,
               const std::string& cause) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kOperator, to)) {
      throw PoolRefused(*refused);
    }
    Transaction([&] {
      // Each id once, lowest first, so that a refusal names the lowest id it cannot decide.
      for (const std::int64_t id : std::set<std::int64_t>(ids.begin(), ids.end())) {
        const std::optional<Standing> found = StandingWhere("id", id);
        if (!found) throw PoolRefused(NotInPool(Asker::kOperator, id));
        if (Judge(Asker::kOperator, found->state, to) != Verdict::kMake) {
          throw PoolRefused(Refusal(Asker::kOperator, *found, to));
        }
        ChangeState(id, found->state, to, cause, FinishedAt::kKeep);
      }
      return 0;
    });
  }

  PoolStatus Status() override {
    PoolStatus status;
    for (const IdentityState state :
         {IdentityState::kFree, IdentityState::kClaimed, IdentityState::kDone,
          IdentityState::kInDoubt, IdentityState::kRetired}) {
      status.counts[state] = 0;
    }
    Statement counts(db_, "SELECT state, count(*) FROM identities GROUP BY state");
    while (counts.Step()) {
      if (const auto state = StateFromName(counts.TextOr(0))) {
        status.counts[*state] = static_cast<int>(counts.Number(1));
      }
    }
    Statement stations(db_,
                       "SELECT station, sum(state = 'claimed'), sum(state = 'done'), "
                       "sum(state = 'in_doubt'), min(CASE WHEN state = 'done' THEN finished_at "
                       "END), max(CASE WHEN state = 'done' THEN finished_at END) FROM identities "
                       "WHERE station IS NOT NULL GROUP BY station ORDER BY station");
    while (stations.Step()) {
      status.stations.push_back({stations.TextOr(0), static_cast<int>(stations.Number(1)),
                                 static_cast<int>(stations.Number(2)),
                                 static_cast<int>(stations.Number(3)), stations.TextOr(4),
                                 stations.TextOr(5)});
    }
    return status;
  }

  std::vector<IdentityRecord> Export() override {
    Statement rows(db_,
                   "SELECT id, name, mac, uuid, major, minor, state, station, port, "
                   "adapter_serial, process, claimed_at, finished_at FROM identities ORDER BY id");
    std::vector<IdentityRecord> records;
    while (rows.Step()) {
      IdentityRecord record;
      record.identity.id = rows.Number(0);
      record.identity.values = {rows.Text(1), rows.Text(2), rows.Text(3), rows.Text(4),
                                rows.Text(5)};
      record.state = StateFromName(rows.TextOr(6)).value_or(IdentityState::kFree);
      if (rows.Text(7)) {
        record.claimant = Claimant{rows.TextOr(7), rows.TextOr(8), rows.TextOr(9), rows.Number(10)};
      }
      record.claimedAt = rows.TextOr(11);
      record.finishedAt = rows.TextOr(12);
      records.push_back(std::move(record));
    }
    return records;
  }

  std::vector<PoolEvent> Events() override {
    Statement rows(db_,
                   "SELECT id, identity_id, at, from_state, to_state, cause, station, port, "
                   "adapter_serial, process, cause_kind FROM events ORDER BY id");
    std::vector<PoolEvent> events;
    while (rows.Step()) {
      PoolEvent event;
      event.id = rows.Number(0);
      event.identity = rows.Number(1);
      event.at = rows.TextOr(2);
      if (const auto from = rows.Text(3)) event.from = StateFromName(*from);
      event.to = StateFromName(rows.TextOr(4)).value_or(IdentityState::kFree);
      event.cause = rows.TextOr(5);
      if (rows.Text(6)) {
        event.claimant = Claimant{rows.TextOr(6), rows.TextOr(7), rows.TextOr(8), rows.Number(9)};
      }
      event.kind = rows.TextOr(10);
      events.push_back(std::move(event));
    }
    return events;
  }

  void Select(std::string_view sql, const std::vector<std::string>& parameters,
              const std::function<void(const PoolRow&)>& row) override {
    Statement rows(db_, std::string(sql).c_str());
    rows.BindNumbered(parameters);
    const int columns = rows.Columns();
    PoolRow values(static_cast<std::size_t>(columns));
    while (rows.Step()) {
      for (int column = 0; column < columns; ++column) {
        values[static_cast<std::size_t>(column)] = rows.Text(column);
      }
      row(values);
    }
  }

 private:
  void Execute(const std::string& sql, const std::string& doing) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      ThrowFor(db_, doing);
    }
  }

  // Runs `work` between BEGIN IMMEDIATE (the write lock first, so two processes never both read
  // the same free identity) and COMMIT; anything thrown rolls it back.
  template <typename Work>
  auto Transaction(Work work) -> decltype(work()) {
    Execute("BEGIN IMMEDIATE", "the pool is busy");
    try {
      auto result = work();
      Execute("COMMIT", "cannot commit to the pool");
      return result;
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // The identity that holds any part of `key`, if one does.
  std::optional<HeldIdentity> HolderOf(const IdentityKey& key) {
    Statement row(db_,
                  "SELECT id, state, name, mac, uuid, major, minor FROM identities WHERE "
                  "name = ? OR mac_key = ? OR beacon_key = ? ORDER BY id LIMIT 1");
    row.Bind(1, key.name).Bind(2, key.mac).Bind(3, key.beacon);
    if (!row.Step()) return std::nullopt;
    return HeldAt(row);
  }

  static HeldIdentity HeldAt(const Statement& row) {
    return {row.Number(0), StateFromName(row.TextOr(1)).value_or(IdentityState::kFree),
            UnitValues{row.Text(2), row.Text(3), row.Text(4), row.Text(5), row.Text(6)}};
  }

  // Every identity's values and keys become what the module receives for them; refused, with
  // nothing changed, where two identities turn out to be one.
  void RekeyIdentities() {
    std::vector<HeldIdentity> held;
    Statement rows(db_,
                   "SELECT id, state, name, mac, uuid, major, minor FROM identities ORDER BY id");
    while (rows.Step()) held.push_back(HeldAt(rows));
    const auto rekeyed = RekeyedIdentities(held);
    Execute("UPDATE identities SET name = NULL, mac_key = NULL, beacon_key = NULL",
            "cannot key the identities anew");
    Statement update(db_,
                     "UPDATE identities SET name = ?, mac = ?, mac_key = ?, uuid = ?, major = ?, "
                     "minor = ?, beacon_key = ? WHERE id = ?");
    for (std::size_t at = 0; at < held.size(); ++at) {
      const auto& [sent, key] = rekeyed[at];
      update.Bind(1, sent.name).Bind(2, sent.mac).Bind(3, key.mac).Bind(4, sent.uuid);
      update.Bind(5, sent.major).Bind(6, sent.minor).Bind(7, key.beacon).Bind(8, held[at].id);
      if (update.RunOnce() != SQLITE_DONE) ThrowFor(db_, "cannot key the identities anew");
    }
  }

  // SQLite adds a column without "if not exists": a pool may have been given it by hand.
  void AddFirstUnitColumn() {
    Statement found(db_, "SELECT 1 FROM pragma_table_info('events') WHERE name = 'first_unit'");
    if (!found.Step()) {
      Execute("ALTER TABLE events ADD COLUMN first_unit INTEGER", "cannot make the pool's schema");
    }
  }

  void AddCauseKinds() {
    bool found = false;
    {  // finished before the index is dropped, which a statement still running would lock
      Statement column(db_, "SELECT 1 FROM pragma_table_info('events') WHERE name = 'cause_kind'");
      found = column.Step();
    }
    if (!found) {
      Execute("ALTER TABLE events ADD COLUMN cause_kind TEXT", "cannot make the pool's schema");
    }
    Execute(FillCauseKindsSql().c_str(), "cannot make the pool's schema");
    Execute(kDropUnitHourIndex, "cannot make the pool's schema");
    Execute(kUnitHourIndex, "cannot make the pool's schema");
  }

  // -1 when the file has no pool schema.
  int StoredVersion() {
    Statement table(db_,
                    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                    "'pool_schema'");
    table.Step();
    if (table.Number(0) == 0) return -1;
    Statement version(db_, "SELECT version FROM pool_schema");
    if (!version.Step()) return -1;
    return static_cast<int>(version.Number(0));
  }

  std::optional<Claim> ClaimByToken(const std::string& token) {
    Statement row(db_, (std::string("SELECT ") + kClaimColumns +
                        " FROM identities WHERE claim_token = ? AND state = 'claimed'")
                           .c_str());
    row.Bind(1, token);
    if (!row.Step()) return std::nullopt;
    return ClaimFrom(row);
  }

  // The identity whose `column` (id or claim_token) is `value`; none when no identity has it.
  template <typename Value>
  std::optional<Standing> StandingWhere(const char* column, const Value& value) {
    Statement row(
        db_, (std::string("SELECT id, state, station FROM identities WHERE ") + column + " = ?")
                 .c_str());
    row.Bind(1, value);
    if (!row.Step()) return std::nullopt;
    return StandingFrom(row);
  }

  void TakeClaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                 IdentityState from, const std::string& cause) {
    const std::string at = UtcNow();
    Statement update(db_,
                     "UPDATE identities SET state = 'claimed', claim_token = ?, station = ?, "
                     "port = ?, adapter_serial = ?, process = ?, claimed_at = ?, finished_at = "
                     "NULL WHERE id = ?");
    update.Bind(1, token).Bind(2, claimant.station).Bind(3, claimant.port);
    update.Bind(4, claimant.adapterSerial).Bind(5, claimant.process).Bind(6, at).Bind(7, id);
    update.Run();
    Event(id, from, IdentityState::kClaimed, cause, claimant, token, at);
  }

  // What a change of state does to finished_at: the end of a claim stamps it; an operator's
  // later decision on the identity keeps the time its claim ended.
  enum class FinishedAt { kStamp, kKeep };

  // `kind`: the cause_kind of a unit's end.
  void ChangeState(std::int64_t id, IdentityState from, IdentityState to, const std::string& cause,
                   FinishedAt finishedAt, const std::optional<std::string>& kind = std::nullopt) {
    const std::string at = UtcNow();
    if (finishedAt == FinishedAt::kStamp) {
      Statement update(db_, "UPDATE identities SET state = ?, finished_at = ? WHERE id = ?");
      update.Bind(1, std::string(StateName(to))).Bind(2, at).Bind(3, id).Run();
    } else {
      Statement update(db_, "UPDATE identities SET state = ? WHERE id = ?");
      update.Bind(1, std::string(StateName(to))).Bind(2, id).Run();
    }
    Statement row(db_,
                  "SELECT station, port, adapter_serial, process, claim_token FROM identities "
                  "WHERE id = ?");
    row.Bind(1, id).Step();
    std::optional<Claimant> claimant;
    if (row.Text(0))
      claimant = Claimant{row.TextOr(0), row.TextOr(1), row.TextOr(2), row.Number(3)};
    Event(id, from, to, cause, claimant, row.Text(4), at, kind);
  }

  void Event(std::int64_t id, std::optional<IdentityState> from, IdentityState to,
             const std::string& cause, const std::optional<Claimant>& claimant,
             const std::optional<std::string>& token, const std::string& at = UtcNow(),
             const std::optional<std::string>& kind = std::nullopt) {
    // Only a unit's event names first_unit and cause_kind: the operator's decisions are written
    // to pools of older schemas too, which have no such columns.
    static const std::string kInsert =
        "INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, station, "
        "port, adapter_serial, process) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    static const std::string kInsertUnit =
        "INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, station, "
        "port, adapter_serial, process, cause_kind, first_unit) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, ?10, ?11, " +
        FirstUnitOf("?1") + ")";
    Statement insert(db_, EndsUnit(from, to) ? kInsertUnit.c_str() : kInsert.c_str());
    insert.Bind(1, id).Bind(2, at);
    insert.Bind(3, from ? std::optional<std::string>(std::string(StateName(*from))) : std::nullopt);
    insert.Bind(4, std::string(StateName(to))).Bind(5, cause).Bind(6, token);
    if (claimant) {
      insert.Bind(7, claimant->station).Bind(8, claimant->port).Bind(9, claimant->adapterSerial);
      insert.Bind(10, claimant->process);
    }
    if (EndsUnit(from, to)) insert.Bind(11, kind);
    insert.Run();
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::vector<std::unique_ptr<FileLock>> stationLocks_;  // the stations this connection holds
};

}  // namespace

std::unique_ptr<IdentityPool> OpenSqlitePool(const std::string& path, bool create) {
  return std::make_unique<SqlitePool>(
      path, create ? SqlitePool::Access::kCreate : SqlitePool::Access::kChange);
}

std::unique_ptr<IdentityPool> OpenSqlitePoolToRead(const std::string& path) {
  return std::make_unique<SqlitePool>(path, SqlitePool::Access::kRead);
}
