#include "tests/cli/pool/pool_back_ends.h"
#include "tests/cli/pool/postgres_sql.h"
#include "tests/support/postgres_server.h"

PoolBackEnd PostgresBackEnd() {
  return {"postgres", [] { return PostgresServer::Shared().NewDatabase(); }, RunPostgresSql};
}
