#include <libpq-fe.h>

#include <stdexcept>

#include "tests/cli/pool/pool_back_ends.h"
#include "tests/support/postgres_server.h"

PoolBackEnd PostgresBackEnd() {
  return {"postgres", [] { return PostgresServer::Shared().NewDatabase(); },
          [](const std::string& location, const std::string& sql) {
            PGconn* connection = PQconnectdb(location.c_str());
            PGresult* result = PQexec(connection, sql.c_str());
            const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
            const std::string reason = PQerrorMessage(connection);
            PQclear(result);
            PQfinish(connection);
            if (!done) throw std::runtime_error(sql + ": " + reason);
          }};
}
