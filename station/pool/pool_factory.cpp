/*
 * Chooses the back end by the location's prefix alone; whatever is no PostgreSQL URI is taken as a
 * SQLite path.
 */
#include "station/pool/pool_factory.h"

#include <string_view>

#include "station/pool/postgres_pool.h"
#include "station/pool/sqlite_pool.h"

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  // A text shorter than the prefix compares unequal; nothing is read past its end.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsPostgresUri(const std::string& location) {
  return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

std::unique_ptr<IdentityPool> OpenPool(const std::string& location, bool create) {
  if (IsPostgresUri(location)) {
    // A missing database is not made here: create matters to SQLite only.
    return OpenPostgresPool(location);
  }
  return OpenSqlitePool(location, create);
}

std::unique_ptr<IdentityPool> OpenPoolToRead(const std::string& location) {
  std::unique_ptr<IdentityPool> pool =
      IsPostgresUri(location) ? OpenPostgresPoolToRead(location) : OpenSqlitePoolToRead(location);
  pool->CheckSchema();
  return pool;
}
