#include "station/pool/sqlite_pool.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "station/identity/utc_time.h"
#include "station/pool/pool_connection.h"
#include "station/pool/pool_keys.h"
#include "station/pool/pool_queries.h"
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

// What SQLite's SQL says otherwise than PostgreSQL's.
constexpr PoolDialect kSqliteDialect{
    .key = "INTEGER PRIMARY KEY AUTOINCREMENT",
    .bigInteger = "INTEGER",
    .schemaTableCount =
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'pool_schema'",
    .eventColumnCount = "SELECT count(*) FROM pragma_table_info('events') WHERE name = $1",
    .initLock = "",  // BEGIN IMMEDIATE takes the write lock
    .lockRows = "",
    .byteOrder = "",  // SQLite compares texts by their bytes unless told otherwise
};

// The statements a connection keeps prepared, at most; any other is prepared for its one run.
constexpr std::size_t kPreparedAtMost = 64;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
      Fail();
    }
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

  // Binds parameters[i] to $<i + 1> by its name, wherever it stands in the statement (SQLite
  // numbers named parameters in the order they first appear). As PostgreSQL does, a statement
  // must use every parameter given and no other.
  void BindNumbered(const std::vector<PoolValue>& parameters) {
    for (std::size_t at = 0; at < parameters.size(); ++at) {
      char name[24];
      std::snprintf(name, sizeof name, "$%zu", at + 1);
      const int index = sqlite3_bind_parameter_index(statement_, name);
      if (index == 0) {
        throw PoolRefused(std::string("the pool: the query does not use its parameter ") + name);
      }
      Bind(index, parameters[at]);
    }
    if (sqlite3_bind_parameter_count(statement_) != static_cast<int>(parameters.size())) {
      throw PoolRefused("the pool: the query has " +
                        std::to_string(sqlite3_bind_parameter_count(statement_)) + " parameters; " +
                        std::to_string(parameters.size()) + " given");
    }
  }

  int Columns() const { return sqlite3_column_count(statement_); }
  // Whether it is between its first step and its reset: a query within another's rows.
  bool Running() const { return sqlite3_stmt_busy(statement_) != 0; }

  // True while there is a row to read.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail();
  }
  // Runs a statement that returns no row and makes it ready for new values: SQLITE_DONE, or
  // the extended code of its failure (the connection keeps the message).
  int RunOnce() {
    const int result = sqlite3_step(statement_);
    const int code = result == SQLITE_DONE ? result : sqlite3_extended_errcode(db_);
    sqlite3_reset(statement_);
    return code;
  }
  void Reset() { sqlite3_reset(statement_); }

  // The row's columns into `row`, each text in place of the one before it.
  void Read(PoolRow& row) const {
    for (std::size_t column = 0; column < row.size(); ++column) {
      const int at = static_cast<int>(column);
      if (sqlite3_column_type(statement_, at) == SQLITE_NULL) {
        row[column].reset();
        continue;
      }
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, at));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, at));
      if (row[column]) {
        row[column]->assign(text, size);
      } else {
        row[column].emplace(text, size);
      }
    }
  }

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

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

class SqlitePool final : public IdentityPool, private PoolConnection {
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
  ~SqlitePool() override {
    prepared_.clear();  // a statement left unfinalized would keep the file open
    sqlite3_close(db_);
  }

  InitOutcome Init() override { return InitSchema(*this, kSqliteDialect, path_); }

  void CheckSchema(int oldest) override {
    RequireSchema(path_, SchemaVersion(*this, kSqliteDialect), oldest);
  }

  std::vector<std::int64_t> Add(const std::vector<UnitValues>& identities,
                                const std::string& cause) override {
    PoolTransaction transaction(*this);
    std::vector<std::int64_t> ids;
    Statement insert(db_,
                     "INSERT INTO identities (name, mac, mac_key, uuid, major, minor, "
                     "beacon_key, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'free')");
    for (const UnitValues& values : identities) {
      const IdentityKey key = IdentityKeyOf(values);
      if (const std::optional<HeldIdentity> held = HolderOf(*this, key)) {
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
      Event(id, std::nullopt, IdentityState::kFree, cause, std::nullopt, std::nullopt, UtcNow());
    }
    transaction.Commit();
    return ids;
  }

  std::optional<Claim> ClaimNext(const Claimant& claimant, const std::string& token) override {
    PoolTransaction transaction(*this);
    std::optional<Claim> claim = ClaimUnder(*this, token);
    if (!claim) {
      std::optional<Standing> found;
      Rows("SELECT id, state, station FROM identities WHERE " +
               StateCondition(Asker::kNextClaim, IdentityState::kClaimed) + " ORDER BY id LIMIT 1",
           {}, [&](const PoolRow& row) {
             found = Standing{NumberAt(row, 0), *StateFromName(*row[1]), row[2].value_or("")};
           });
      if (!found) return std::nullopt;
      TakeClaim(found->id, claimant, token, found->state, "claimed");
      claim = ClaimUnder(*this, token);
    }
    transaction.Commit();
    return claim;
  }

  Claim Reclaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                const std::string& cause) override {
    PoolTransaction transaction(*this);
    std::optional<Claim> claim = ClaimUnder(*this, token);
    if (!claim) {
      const std::optional<Standing> found = StandingWhere(*this, "id", std::to_string(id));
      if (!found) throw PoolRefused(NotInPool(Asker::kOwnStation, id));
      const Asker by =
          found->station == claimant.station ? Asker::kOwnStation : Asker::kOtherStation;
      if (Judge(by, found->state, IdentityState::kClaimed) != Verdict::kMake) {
        throw PoolRefused(Refusal(by, *found, IdentityState::kClaimed));
      }
      TakeClaim(id, claimant, token, found->state, cause);
      claim = ClaimUnder(*this, token);
    }
    transaction.Commit();
    return *claim;
  }

  void Finish(const std::string& token, IdentityState to, const std::string& cause,
              std::optional<CauseKind> kind) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kClaimHolder, to)) {
      throw PoolRefused(*refused);
    }
    PoolTransaction transaction(*this);
    const std::optional<Standing> found = StandingWhere(*this, "claim_token", token);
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
    transaction.Commit();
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
    return ::ClaimsOf(*this, station);
  }

  void Resolve(const std::vector<std::int64_t>& ids, IdentityState to,
               const std::string& cause) override {
    if (std::optional<std::string> refused = TargetRefusal(Asker::kOperator, to)) {
      throw PoolRefused(*refused);
    }
    PoolTransaction transaction(*this);
    // Each id once, lowest first, so that a refusal names the lowest id it cannot decide.
    for (const std::int64_t id : std::set<std::int64_t>(ids.begin(), ids.end())) {
      const std::optional<Standing> found = StandingWhere(*this, "id", std::to_string(id));
      if (!found) throw PoolRefused(NotInPool(Asker::kOperator, id));
      if (Judge(Asker::kOperator, found->state, to) != Verdict::kMake) {
        throw PoolRefused(Refusal(Asker::kOperator, *found, to));
      }
      ChangeState(id, found->state, to, cause, FinishedAt::kKeep);
    }
    transaction.Commit();
  }

  PoolStatus Status() override { return ReadStatus(*this, kSqliteDialect); }
  std::vector<IdentityRecord> Export() override { return ReadIdentities(*this); }
  std::vector<PoolEvent> Events() override { return ReadEvents(*this); }

  void Select(std::string_view sql, const std::vector<std::string>& parameters,
              const std::function<void(const PoolRow&)>& row) override {
    Rows(sql, std::vector<PoolValue>(parameters.begin(), parameters.end()), row);
  }

 private:
  void Rows(std::string_view sql, const std::vector<PoolValue>& parameters,
            const std::function<void(const PoolRow&)>& row) override {
    std::unique_ptr<Statement> own;
    Statement& statement = Prepared(sql, own);
    struct ResetAtEnd {
      Statement& statement;
      ~ResetAtEnd() { statement.Reset(); }
    } reset{statement};
    statement.BindNumbered(parameters);
    PoolRow values(static_cast<std::size_t>(statement.Columns()));
    while (statement.Step()) {
      if (!row) continue;
      statement.Read(values);
      row(values);
    }
  }

  // The statement of `sql`, prepared once and kept; prepared into `own` for this run alone when
  // the kept one is running (a query within another's rows) or enough are kept.
  Statement& Prepared(std::string_view sql, std::unique_ptr<Statement>& own) {
    const auto kept = prepared_.find(sql);
    if (kept != prepared_.end() && !kept->second->Running()) return *kept->second;
    own = std::make_unique<Statement>(db_, sql);
    if (kept != prepared_.end() || prepared_.size() >= kPreparedAtMost) return *own;
    Statement& statement = *own;
    prepared_.emplace(std::string(sql), std::move(own));
    return statement;
  }

  void Begin() override { Execute("BEGIN IMMEDIATE", "the pool is busy"); }
  void Commit() override { Execute("COMMIT", "cannot commit to the pool"); }
  void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  void Execute(const std::string& sql, const std::string& doing) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      ThrowFor(db_, doing);
    }
  }

  void TakeClaim(std::int64_t id, const Claimant& claimant, const std::string& token,
                 IdentityState from, const std::string& cause) {
    const std::string at = UtcNow();
    Exec(
        "UPDATE identities SET state = 'claimed', claim_token = $1, station = $2, port = $3, "
        "adapter_serial = $4, process = $5, claimed_at = $6, finished_at = NULL WHERE id = $7",
        {token, claimant.station, claimant.port, claimant.adapterSerial,
         std::to_string(claimant.process), at, std::to_string(id)});
    Event(id, from, IdentityState::kClaimed, cause, claimant, token, at);
  }

  // What a change of state does to finished_at: the end of a claim stamps it; an operator's
  // later decision on the identity keeps the time its claim ended.
  enum class FinishedAt { kStamp, kKeep };

  // `kind`: the cause_kind of a unit's end.
  void ChangeState(std::int64_t id, IdentityState from, IdentityState to, const std::string& cause,
                   FinishedAt finishedAt, const std::optional<std::string>& kind = std::nullopt) {
    const std::string at = UtcNow();
    const std::string number = std::to_string(id);
    if (finishedAt == FinishedAt::kStamp) {
      Exec("UPDATE identities SET state = $1, finished_at = $2 WHERE id = $3",
           {std::string(StateName(to)), at, number});
    } else {
      Exec("UPDATE identities SET state = $1 WHERE id = $2", {std::string(StateName(to)), number});
    }
    std::optional<Claimant> claimant;
    PoolValue token;
    Rows("SELECT station, port, adapter_serial, process, claim_token FROM identities WHERE id = $1",
         {number}, [&](const PoolRow& row) {
           if (row[0]) {
             claimant =
                 Claimant{*row[0], row[1].value_or(""), row[2].value_or(""), NumberAt(row, 3)};
           }
           token = row[4];
         });
    Event(id, from, to, cause, claimant, token, at, kind);
  }

  void Event(std::int64_t id, std::optional<IdentityState> from, IdentityState to,
             const std::string& cause, const std::optional<Claimant>& claimant,
             const PoolValue& token, const std::string& at,
             const std::optional<std::string>& kind = std::nullopt) {
    // Only a unit's event names first_unit and cause_kind: the operator's decisions are written
    // to pools of older schemas too, which have no such columns.
    static const std::string kInsert =
        "INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, station, "
        "port, adapter_serial, process) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
    static const std::string kInsertUnit =
        "INSERT INTO events (identity_id, at, from_state, to_state, cause, claim_token, station, "
        "port, adapter_serial, process, cause_kind, first_unit) VALUES ($1, $2, $3, $4, $5, $6, "
        "$7, $8, $9, $10, $11, " +
        FirstUnitOf("$1") + ")";
    std::vector<PoolValue> values = {
        std::to_string(id),
        at,
        from ? PoolValue(std::string(StateName(*from))) : std::nullopt,
        std::string(StateName(to)),
        cause,
        token,
        claimant ? PoolValue(claimant->station) : std::nullopt,
        claimant ? PoolValue(claimant->port) : std::nullopt,
        claimant ? PoolValue(claimant->adapterSerial) : std::nullopt,
        claimant ? PoolValue(std::to_string(claimant->process)) : std::nullopt};
    if (EndsUnit(from, to)) values.push_back(kind);
    Exec(EndsUnit(from, to) ? kInsertUnit : kInsert, values);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> prepared_;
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
