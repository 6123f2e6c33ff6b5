// The line's page on a big pool: 1,000,000 identities and 5,000,000 events (8 stations x 4 ports
// over the last 30 days). How long ReadLineFigures takes on SQLite and on PostgreSQL; the peak
// memory of bleconf-cli serve while 50 browsers poll /api/line every 2 s; and how much those
// browsers slow a station's claim + finish on the PostgreSQL pool.
//
// The history is made here, the same on both back ends, and written in bulk: the SQLite pool is
// kept in the build folder (watch-bench-data beside this program) between runs with the time it was
// made for, so that its figures are read as of that time; the PostgreSQL pool is written anew on a
// throw-away server at every run, as of the run's time.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/watch/line_figures.h"
#include "station/identity/utc_time.h"
#include "tests/support/child_process.h"
#include "tests/support/postgres_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kIdentities = 1'000'000;
constexpr int kUsed = 750'000;  // a quarter of the pool is still free
constexpr int kEvents = 5'000'000;
constexpr int kStations = 8;
constexpr int kPorts = 4;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kSpanMs = 30 * kDayMs;
// Bumped whenever the history made here changes, so that a kept pool is made anew.
constexpr int kHistoryVersion = 2;

constexpr int kPollers = 50;
constexpr auto kPollEvery = std::chrono::seconds(2);

const char* const kStates[] = {"free", "claimed", "done", "in_doubt", "retired"};
enum State : std::uint8_t { kFree, kClaimed, kDone, kInDoubt, kNone = 255 };
const char* const kCauses[] = {"added",     "claimed",      "configured",  "retest",  "no reply",
                               "port lost", "write failed", "wrong reply", "retested"};
enum Cause : std::uint8_t {
  kAdded,
  kClaimedCause,
  kConfigured,
  kRetest,
  kNoReply,
  kPortLost,
  kWriteFailed,
  kWrongReply,
  kRetested
};

struct Event {
  std::int64_t at = 0;  // ms since the epoch
  std::int32_t identity = 0;
  std::int32_t token = -1;  // the claim's number; -1: none
  std::uint8_t from = kNone, to = kFree, cause = kAdded;
  std::int8_t station = -1, port = -1;
  std::int8_t firstUnit = -1;  // a unit's end: 1 when its identity's first unit, else 0
};

struct Identity {
  std::uint8_t state = kFree;
  std::int8_t station = -1, port = -1;
  std::int32_t token = -1;
  std::int64_t claimedAt = 0, finishedAt = 0;
};

struct History {
  std::int64_t now = 0;
  std::vector<Event> events;  // in time order; an event's id is its place + 1
  std::vector<Identity> identities;
};

std::string TimeText(std::int64_t ms) {
  return UtcText(UtcTime(milliseconds(ms)));
}

// The line's last 30 days up to `now`: identities added in ten lots; units on 8 stations x 4
// ports, each on an identity taken at random from those handed out (a pool of this size holds
// more units than identities); about 5% fail, to in doubt (mostly retested by the same station
// minutes later) or back to free; each port holds one claim now.
History MakeHistory(std::int64_t now) {
  History history;
  history.now = now;
  history.events.reserve(kEvents);
  std::mt19937_64 random(20261215);
  const std::int64_t start = now - kSpanMs;
  for (int id = 1; id <= kIdentities; ++id) {
    Event added;
    added.at = start + (id - 1) / (kIdentities / 10) * (3 * kDayMs) - 3'600'000;
    added.identity = id;
    history.events.push_back(added);
  }
  std::uniform_int_distribution<std::int64_t> when(start, now - 120'000);
  std::uniform_int_distribution<int> identity(1, kUsed), station(0, kStations - 1),
      port(0, kPorts - 1), percent(0, 99), seconds(15, 45), minutesLater(1, 20);
  int token = 0;
  auto unit = [&](std::int64_t claimAt, int id, int st, int po, std::uint8_t from, std::uint8_t to,
                  std::uint8_t cause) {
    Event claim;
    claim.at = claimAt;
    claim.identity = id;
    claim.token = token++;
    claim.from = from;
    claim.to = kClaimed;
    claim.cause = from == kInDoubt ? kRetest : kClaimedCause;
    claim.station = static_cast<std::int8_t>(st);
    claim.port = static_cast<std::int8_t>(po);
    Event end = claim;
    end.at = claimAt + 1000 * seconds(random);
    end.from = kClaimed;
    end.to = to;
    end.cause = cause;
    history.events.push_back(claim);
    history.events.push_back(end);
    return end.at;
  };
  const std::uint8_t failures[] = {kNoReply, kWriteFailed, kWrongReply};
  while (history.events.size() + 2 * kStations * kPorts + 4 <= kEvents) {
    const int id = identity(random), st = station(random), po = port(random);
    const int roll = percent(random);
    if (roll >= 5) {
      unit(when(random), id, st, po, kFree, kDone, kConfigured);
    } else if (roll >= 2) {
      // In doubt; retested by the same station 9 times in 10, which passes 9 times in 10.
      const std::int64_t ended =
          unit(when(random), id, st, po, kFree, kInDoubt, failures[percent(random) % 3]);
      const std::int64_t retest = ended + 60'000 * minutesLater(random);
      if (percent(random) < 90 && retest < now - 120'000) {
        unit(retest, id, st, po, kInDoubt, percent(random) < 90 ? kDone : kInDoubt, kRetested);
      }
    } else {
      unit(when(random), id, st, po, kFree, kFree, kPortLost);
    }
  }
  std::sort(history.events.begin(), history.events.end(),
            [](const Event& a, const Event& b) { return a.at < b.at; });
  // Each port holds a claim now: the lowest free identities, claimed in the last minute.
  int next = kUsed + 1;
  for (int st = 0; st < kStations; ++st) {
    for (int po = 0; po < kPorts; ++po) {
      Event claim;
      claim.at = now - 60'000 + 1000 * (st * kPorts + po);
      claim.identity = next++;
      claim.token = token++;
      claim.from = kFree;
      claim.to = kClaimed;
      claim.cause = kClaimedCause;
      claim.station = static_cast<std::int8_t>(st);
      claim.port = static_cast<std::int8_t>(po);
      history.events.push_back(claim);
    }
  }
  std::stable_sort(history.events.begin(), history.events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
  // Each unit's end says whether it is its identity's first, as the pool writes it.
  std::vector<bool> unitSeen(kIdentities + 1);
  for (Event& event : history.events) {
    if (event.from != kClaimed || event.to == kClaimed) continue;
    event.firstUnit = unitSeen[static_cast<std::size_t>(event.identity)] ? 0 : 1;
    unitSeen[static_cast<std::size_t>(event.identity)] = true;
  }
  // Each identity as its last event left it (the units drawn at random may overlap in time:
  // the last event in time decides).
  history.identities.resize(kIdentities + 1);
  for (const Event& event : history.events) {
    Identity& held = history.identities[static_cast<std::size_t>(event.identity)];
    held.state = event.to;
    if (event.token < 0) continue;
    held.station = event.station;
    held.port = event.port;
    held.token = event.token;
    if (event.to == kClaimed) {
      held.claimedAt = event.at;
      held.finishedAt = 0;
    } else {
      held.finishedAt = event.at;
    }
  }
  return history;
}

// The columns of one identity and one event, as text; an empty optional is NULL.
using Columns = std::vector<std::optional<std::string>>;

std::string Station(int station) {
  return "st-" + std::to_string(station + 1);
}
std::string Port(int port) {
  return "ttyUSB" + std::to_string(port);
}
std::string Token(int token) {
  return "claim-" + std::to_string(token);
}

Columns IdentityColumns(int id, const Identity& held) {
  char name[16];
  std::snprintf(name, sizeof name, "BLE-%07d", id);
  Columns columns = {std::to_string(id), name, kStates[held.state]};
  if (held.token >= 0) {
    columns.push_back(Token(held.token));
    columns.push_back(Station(held.station));
    columns.push_back(Port(held.port));
    columns.push_back("A" + std::to_string(held.station * kPorts + held.port));
    columns.push_back(std::to_string(4000 + held.station));
    columns.push_back(held.claimedAt ? std::optional(TimeText(held.claimedAt)) : std::nullopt);
    columns.push_back(held.finishedAt ? std::optional(TimeText(held.finishedAt)) : std::nullopt);
  } else {
    columns.resize(10);
  }
  return columns;
}
constexpr const char* kIdentityColumns =
    "id, name, state, claim_token, station, port, adapter_serial, process, claimed_at, "
    "finished_at";

Columns EventColumns(std::size_t place, const Event& event) {
  Columns columns = {std::to_string(place + 1), std::to_string(event.identity), TimeText(event.at)};
  columns.push_back(event.from == kNone ? std::nullopt : std::optional(kStates[event.from]));
  columns.push_back(kStates[event.to]);
  columns.push_back(kCauses[event.cause]);
  if (event.token >= 0) {
    columns.push_back(Token(event.token));
    columns.push_back(Station(event.station));
    columns.push_back(Port(event.port));
    columns.push_back("A" + std::to_string(event.station * kPorts + event.port));
    columns.push_back(std::to_string(4000 + event.station));
  } else {
    columns.resize(11);
  }
  columns.push_back(event.firstUnit < 0 ? std::nullopt
                                        : std::optional(std::to_string(event.firstUnit)));
  return columns;
}
constexpr const char* kEventColumns =
    "id, identity_id, at, from_state, to_state, cause, claim_token, station, port, "
    "adapter_serial, process, first_unit";

// SQLite --------------------------------------------------------------------------------------

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(sql + ": " + reason);
  }
}

void InsertAll(sqlite3* db, const std::string& table, const char* names, std::size_t count,
               const std::function<Columns(std::size_t)>& row) {
  const std::size_t width = std::count(names, names + std::strlen(names), ',') + 1;
  std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (?";
  for (std::size_t i = 1; i < width; ++i) sql += ", ?";
  sql += ")";
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Columns columns = row(i);
    for (std::size_t c = 0; c < width; ++c) {
      if (columns[c]) {
        sqlite3_bind_text(insert, static_cast<int>(c + 1), columns[c]->c_str(),
                          static_cast<int>(columns[c]->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(insert, static_cast<int>(c + 1));
      }
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      const std::string reason = sqlite3_errmsg(db);
      sqlite3_finalize(insert);
      throw std::runtime_error("inserting into " + table + ": " + reason);
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

// A SQLite pool holding the history: the pool's own schema, its indexes dropped while the rows
// go in and made again after, as pool init makes them.
void WriteSqlite(const std::string& path, const History& history) {
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  OpenPool(path, true)->Init();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  try {
    std::vector<std::string> indexes;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql "
                       "IS NOT NULL",
                       -1, &list, nullptr);
    std::vector<std::string> names;
    while (sqlite3_step(list) == SQLITE_ROW) {
      names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
      indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
    }
    sqlite3_finalize(list);
    Exec(db, "PRAGMA synchronous = OFF");
    Exec(db, "BEGIN");
    for (const std::string& name : names) Exec(db, "DROP INDEX " + name);
    InsertAll(db, "identities", kIdentityColumns, kIdentities, [&](std::size_t i) {
      return IdentityColumns(static_cast<int>(i + 1), history.identities[i + 1]);
    });
    InsertAll(db, "events", kEventColumns, history.events.size(),
              [&](std::size_t i) { return EventColumns(i, history.events[i]); });
    for (const std::string& index : indexes) Exec(db, index);
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

// The SQL of every index of the SQLite pool at `path`, in order.
std::vector<std::string> IndexesOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::vector<std::string> indexes;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                           "NULL ORDER BY name",
                           -1, &list, nullptr) == SQLITE_OK) {
      while (sqlite3_step(list) == SQLITE_ROW) {
        indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
      }
    }
    sqlite3_finalize(list);
  }
  sqlite3_close(db);
  return indexes;
}

// The kept SQLite pool and the time its history was made for; made anew when missing, made by
// an older history or without the indexes pool init makes now.
std::pair<std::string, std::string> KeptSqlitePool() {
  const std::filesystem::path folder = BLECONF_WATCH_BENCH_DATA;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "pool.db").string();
  const std::string stamp = (folder / "pool.made").string();
  const std::string schema = (folder / "schema.db").string();
  std::filesystem::remove(schema);
  OpenPool(schema, true)->Init();
  const std::vector<std::string> wanted = IndexesOf(schema);
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(schema + end);
  {
    std::ifstream made(stamp);
    int version = 0;
    std::string now;
    if (made >> version >> now && version == kHistoryVersion && std::filesystem::exists(path) &&
        IndexesOf(path) == wanted) {
      return {path, now};
    }
  }
  std::filesystem::remove(stamp);
  const auto now =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const History history = MakeHistory(now);
  WriteSqlite(path, history);
  std::ofstream(stamp) << kHistoryVersion << ' ' << TimeText(now) << '\n';
  return {path, TimeText(now)};
}

// PostgreSQL ----------------------------------------------------------------------------------

class Connection {
 public:
  explicit Connection(const std::string& uri) : db_(PQconnectdb(uri.c_str())) {
    if (PQstatus(db_) != CONNECTION_OK) {
      const std::string reason = PQerrorMessage(db_);
      PQfinish(db_);
      throw std::runtime_error("cannot connect: " + reason);
    }
  }
  ~Connection() { PQfinish(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::vector<std::vector<std::string>> Run(const std::string& sql) {
    PGresult* result = PQexec(db_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string reason = PQresultErrorMessage(result);
      PQclear(result);
      throw std::runtime_error(sql + ": " + reason);
    }
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
      rows.emplace_back();
      for (int c = 0; c < PQnfields(result); ++c) rows.back().push_back(PQgetvalue(result, r, c));
    }
    PQclear(result);
    return rows;
  }

  // COPY of `count` rows in text form.
  void Copy(const std::string& table, const char* names, std::size_t count,
            const std::function<Columns(std::size_t)>& row) {
    PGresult* start = PQexec(db_, ("COPY " + table + " (" + names + ") FROM STDIN").c_str());
    const bool ready = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!ready) throw std::runtime_error("COPY " + table + ": " + PQerrorMessage(db_));
    std::string buffer;
    for (std::size_t i = 0; i < count; ++i) {
      const Columns columns = row(i);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) buffer += '\t';
        buffer += columns[c] ? *columns[c] : "\\N";  // no column holds a tab or a backslash
      }
      buffer += '\n';
      if (buffer.size() > (1 << 20) || i + 1 == count) {
        if (PQputCopyData(db_, buffer.data(), static_cast<int>(buffer.size())) != 1) {
          throw std::runtime_error("COPY " + table + ": " + PQerrorMessage(db_));
        }
        buffer.clear();
      }
    }
    if (PQputCopyEnd(db_, nullptr) != 1) {
      throw std::runtime_error("COPY " + table + ": " + PQerrorMessage(db_));
    }
    PGresult* end = PQgetResult(db_);
    const bool done = PQresultStatus(end) == PGRES_COMMAND_OK;
    const std::string reason = PQresultErrorMessage(end);
    PQclear(end);
    while (PGresult* more = PQgetResult(db_)) PQclear(more);
    if (!done) throw std::runtime_error("COPY " + table + ": " + reason);
  }

 private:
  PGconn* db_;
};

// A PostgreSQL pool holding the history, as WriteSqlite makes it; then vacuumed and analysed,
// as the server's own autovacuum keeps a pool in use.
void WritePostgres(const std::string& uri, const History& history) {
  OpenPool(uri, true)->Init();
  Connection db(uri);
  db.Run("BEGIN");
  const auto indexes = db.Run(
      "SELECT i.indexname, i.indexdef FROM pg_indexes i WHERE i.schemaname = 'public' AND NOT "
      "EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conname = i.indexname)");
  for (const auto& index : indexes) db.Run("DROP INDEX " + index[0]);
  db.Copy("identities", kIdentityColumns, kIdentities, [&](std::size_t i) {
    return IdentityColumns(static_cast<int>(i + 1), history.identities[i + 1]);
  });
  db.Copy("events", kEventColumns, history.events.size(),
          [&](std::size_t i) { return EventColumns(i, history.events[i]); });
  for (const auto& index : indexes) db.Run(index[1]);
  db.Run("SELECT setval(pg_get_serial_sequence('identities', 'id'), max(id)) FROM identities");
  db.Run("SELECT setval(pg_get_serial_sequence('events', 'id'), max(id)) FROM events");
  db.Run("COMMIT");
  db.Run("VACUUM ANALYZE");
}

// One PostgreSQL server and its pool for the whole run, as of the run's start.
struct PostgresPool {
  PostgresServer server;
  std::string uri;
  std::string now;
  double seedSeconds = 0;
};

PostgresPool& SeededPostgres() {
  static std::unique_ptr<PostgresPool> pool = [] {
    auto made = std::make_unique<PostgresPool>();
    const Clock::time_point start = Clock::now();
    const auto now = std::chrono::duration_cast<milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    made->uri = made->server.NewDatabase();
    WritePostgres(made->uri, MakeHistory(now));
    made->now = TimeText(now);
    made->seedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return made;
  }();
  return *pool;
}

// Figures ---------------------------------------------------------------------------------------

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto place = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(place, values.size() - 1)];
}

// ReadLineFigures as the server calls it: the shift's last 8 hours, as of `now`.
void ReadFigures(benchmark::State& state, IdentityPool& pool, const std::string& now) {
  WatchSettings settings;
  settings.shiftStart = UtcText(*ParseUtc(now) - std::chrono::hours(8));
  std::vector<double> times;
  std::size_t units = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const LineFigures figures = ReadLineFigures(pool, settings, now);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1000);
    units = 0;
    for (const HourFigures& hour : figures.lastDay) units += static_cast<std::size_t>(hour.units);
  }
  state.counters["median_ms"] = Percentile(times, 0.5);
  state.counters["p95_ms"] = Percentile(times, 0.95);
  state.counters["units_last_day"] = static_cast<double>(units);
}

void BM_LineFiguresSqlite(benchmark::State& state) {
  try {
    const Clock::time_point start = Clock::now();
    const auto [path, now] = KeptSqlitePool();
    state.counters["seed_s"] = std::chrono::duration<double>(Clock::now() - start).count();
    const std::unique_ptr<IdentityPool> pool = OpenPoolToRead(path);
    ReadFigures(state, *pool, now);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_LineFiguresSqlite)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LineFiguresPostgres(benchmark::State& state) {
  try {
    PostgresPool& seeded = SeededPostgres();
    state.counters["seed_s"] = seeded.seedSeconds;
    const std::unique_ptr<IdentityPool> pool = OpenPoolToRead(seeded.uri);
    ReadFigures(state, *pool, seeded.now);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_LineFiguresPostgres)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The server and its browsers ---------------------------------------------------------------------

// bleconf-cli serve on the pool, on a free port of 127.0.0.1.
struct Server {
  std::unique_ptr<ChildProcess> process;
  int port = 0;
};

Server StartServer(const std::string& pool) {
  Server server;
  server.process = std::make_unique<ChildProcess>(
      std::vector<std::string>{BLECONF_CLI_PATH, "serve", "--pool", pool, "--listen",
                               "127.0.0.1:0"},
      ChildProcess::Streams{ChildStream::Null(), ChildStream::Pipe(), ChildStream::Null()});
  const std::optional<std::string> line = server.process->ReadLine(std::chrono::seconds(30));
  const std::string marker = "http://127.0.0.1:";
  const std::size_t at = line ? line->find(marker) : std::string::npos;
  if (at == std::string::npos) throw std::runtime_error("bleconf-cli serve did not start");
  server.port = std::stoi(line->substr(at + marker.size()));
  return server;
}

// The server's peak resident memory so far (VmHWM), in KiB.
long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// 50 browsers, each asking for /api/line every 2 s on a connection of its own, as a browser
// asks (taking gzip, deflate or brotli), started spread over the first 2 s, until stopped.
class Browsers {
 public:
  explicit Browsers(int port) {
    for (int i = 0; i < kPollers; ++i) {
      threads_.emplace_back([this, port, i] {
        Clock::time_point next = Clock::now() + kPollEvery * i / kPollers;
        while (!stop_) {
          std::this_thread::sleep_until(next);
          next += kPollEvery;
          if (stop_) break;
          httplib::Client client("127.0.0.1", port);
          client.set_read_timeout(30, 0);
          const Clock::time_point start = Clock::now();
          // What Chromium accepts.
          const auto answer = client.Get("/api/line", {{"Accept-Encoding", "gzip, deflate, br"}});
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          std::lock_guard lock(mutex_);
          (answer && answer->status == 200 ? answered_ : failed_)++;
          times_.push_back(ms);
        }
      });
    }
  }
  ~Browsers() { Stop(); }
  void Stop() {
    stop_ = true;
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  int Answered() const { return answered_; }
  int Failed() const { return failed_; }
  std::vector<double> Times() const { return times_; }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int answered_ = 0;
  int failed_ = 0;
  std::vector<double> times_;
  std::vector<std::thread> threads_;
};

void ServeUnderBrowsers(benchmark::State& state, const std::string& pool) {
  for (auto _ : state) {
    Server server = StartServer(pool);
    const Clock::time_point start = Clock::now();
    Browsers browsers(server.port);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    browsers.Stop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["peak_rss_kib"] = static_cast<double>(PeakKib(server.process->Pid()));
    state.counters["answered"] = browsers.Answered();
    state.counters["failed"] = browsers.Failed();
    state.counters["answer_median_ms"] = Percentile(browsers.Times(), 0.5);
    state.counters["answer_p95_ms"] = Percentile(browsers.Times(), 0.95);
    server.process->Signal(SIGTERM);
    if (!server.process->WaitFor(std::chrono::seconds(10))) server.process->Kill();
  }
}

void BM_ServeMemoryPostgres(benchmark::State& state) {
  try {
    ServeUnderBrowsers(state, SeededPostgres().uri);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_ServeMemoryPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ServeMemorySqlite(benchmark::State& state) {
  try {
    ServeUnderBrowsers(state, KeptSqlitePool().first);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_ServeMemorySqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A station's claim + finish (done) through the pool's interface, back to back for `span`:
// claims a second.
double ClaimsPerSecond(IdentityPool& pool, std::chrono::seconds span, int& claim) {
  const Claimant claimant{"st-bench", "ttyUSB0", "BENCH01", static_cast<std::int64_t>(getpid())};
  const Clock::time_point start = Clock::now();
  int made = 0;
  while (Clock::now() - start < span) {
    const std::string token =
        "bench-claim-" + std::to_string(getpid()) + "-" + std::to_string(++claim);
    if (!pool.ClaimNext(claimant, token)) throw std::runtime_error("the pool ran out");
    pool.Finish(token, IdentityState::kDone, "the unit was done", std::nullopt);
    ++made;
  }
  return made / std::chrono::duration<double>(Clock::now() - start).count();
}

// Claims a second on the PostgreSQL pool alone, then while the server answers 50 browsers, in
// turns (alone, polled, alone, polled) so that a drift of the machine's load weighs on both.
void BM_ClaimsUnderBrowsersPostgres(benchmark::State& state) {
  try {
    PostgresPool& seeded = SeededPostgres();
    const std::unique_ptr<IdentityPool> pool = OpenPool(seeded.uri, false);
    int claim = 0;
    for (auto _ : state) {
      double alone = 0;
      double polled = 0;
      Server server = StartServer(seeded.uri);
      for (int turn = 0; turn < 2; ++turn) {
        alone += ClaimsPerSecond(*pool, std::chrono::seconds(10), claim);
        Browsers browsers(server.port);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // every browser has begun
        polled += ClaimsPerSecond(*pool, std::chrono::seconds(10), claim);
        browsers.Stop();
      }
      server.process->Signal(SIGTERM);
      if (!server.process->WaitFor(std::chrono::seconds(10))) server.process->Kill();
      state.SetIterationTime(40);
      state.counters["claims_per_s_alone"] = alone / 2;
      state.counters["claims_per_s_polled"] = polled / 2;
      state.counters["polled_over_alone"] = alone > 0 ? polled / alone : 0;
    }
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_ClaimsUnderBrowsersPostgres)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
