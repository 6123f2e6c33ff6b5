#include "tests/watch/watch_back_ends.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "tests/cli/pool/postgres_sql.h"
#include "tests/support/postgres_server.h"
#include "tests/support/temp_folder.h"

WatchBackEnd SqliteWatchBackEnd() {
  static auto folder = std::make_unique<TempFolder>();
  static int made = 0;
  return {"sqlite", [] { return folder->File("pool" + std::to_string(++made) + ".db"); },
          [](const std::string& location, const std::string& sql) {
            sqlite3* db = nullptr;
            sqlite3_open(location.c_str(), &db);
            sqlite3_busy_timeout(db, 10'000);
            const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            const std::string reason = sqlite3_errmsg(db);
            sqlite3_close(db);
            if (result != SQLITE_OK) throw std::runtime_error(sql + ": " + reason);
          },
          "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"};
}

WatchBackEnd PostgresWatchBackEnd() {
  return {"postgres", [] { return PostgresServer::Shared().NewDatabase(); }, RunPostgresSql,
          "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND indexname NOT LIKE "
          "'%_pkey' AND indexname NOT LIKE '%_key'"};
}
