/*
 * Picks the back end from the location's text alone: a PostgreSQL URI scheme selects that one, and
 * anything else goes to SQLite.
 */
#include "station/pool/pool_factory.h"

#include "station/pool/postgres_pool.h"
#include "station/pool/postgres_uri.h"
#include "station/pool/sqlite_pool.h"

bool IsPostgresUri(const std::string& location) {
  return !PostgresUriScheme(location).empty();
}

std::string ShownPoolLocation(const std::string& location) {
  if (!IsPostgresUri(location)) return location;
  try {
    return ReadPostgresText(location).shown;
  } catch (const PoolRefused&) {
    // Shows the scheme alone, since the rest of the URI may hold a password.
    return std::string(PostgresUriScheme(location)) + "...";
  }
}

std::unique_ptr<IdentityPool> OpenPool(const std::string& location, bool create) {
  if (IsPostgresUri(location)) {
    return OpenPostgresPool(location);
  }
  return OpenSqlitePool(location, create);
}

std::unique_ptr<IdentityPool> OpenPoolToRead(const std::string& location) {
  std::unique_ptr<IdentityPool> pool =
      IsPostgresUri(location) ? OpenPostgresPoolToRead(location) : OpenSqlitePoolToRead(location);
  // A refused schema throws here, and the unique_ptr destroys the opened pool.
  pool->CheckSchema();
  return pool;
}
