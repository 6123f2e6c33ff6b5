#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "tests/cli/pool/pool_back_ends.h"
#include "tests/support/temp_folder.h"

PoolBackEnd SqliteBackEnd() {
  static auto folder = std::make_unique<TempFolder>();
  static int made = 0;
  return {"sqlite", [] { return folder->File("pool" + std::to_string(++made) + ".db"); },
          [](const std::string& location, const std::string& sql) {
            sqlite3* db = nullptr;
            sqlite3_open(location.c_str(), &db);
            // The test's pool may be writing at the same moment: wait for it as it waits.
            sqlite3_busy_timeout(db, 10'000);
            const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            const std::string reason = sqlite3_errmsg(db);
            sqlite3_close(db);
            if (result != SQLITE_OK) throw std::runtime_error(sql + ": " + reason);
          }};
}
