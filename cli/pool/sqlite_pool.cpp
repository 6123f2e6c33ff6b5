/*
 * Throws PoolRefused on every call, whatever the path and create flag.
 */
#include "cli/pool/sqlite_pool.h"

std::unique_ptr<IdentityPool> OpenSqlitePool(const std::string& path, bool create) {
  (void)path;
  (void)create;
  throw PoolRefused("SQLite pools are not built yet");
}
