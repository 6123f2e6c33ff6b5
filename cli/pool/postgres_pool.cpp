/*
 * Throws PoolRefused on every call, so no pool is returned.
 */
#include "cli/pool/postgres_pool.h"

std::unique_ptr<IdentityPool> OpenPostgresPool(const std::string& uri) {
  (void)uri;
  throw PoolRefused("PostgreSQL pools are not built yet");
}
