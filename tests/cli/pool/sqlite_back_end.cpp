#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "tests/cli/pool/pool_back_ends.h"
#include "tests/support/temp_folder.h"

PoolBackEnd SqliteBackEnd() {
  static auto folder = std::make_unique<TempFolder>();
  static int made = 0;
  return {"sqlite", [] { return folder->File("pool" + std::to_string(++made) + ".db"); },
          [](const std::string& location, int version) {
            sqlite3* db = nullptr;
            sqlite3_open(location.c_str(), &db);
            const std::string sql = "UPDATE pool_schema SET version = " + std::to_string(version);
            const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
            if (result != SQLITE_OK) throw std::runtime_error("cannot write the schema version");
          }};
}
