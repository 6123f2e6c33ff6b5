/*
 * Pairs two of the pool tests' back ends with catalogue queries that skip the indexes SQLite and
 * PostgreSQL name themselves.
 */
#include "tests/watch/watch_back_ends.h"

WatchBackEnd SqliteWatchBackEnd() {
  return {SqliteBackEnd(),
          "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"};
}

WatchBackEnd PostgresWatchBackEnd() {
  return {PostgresBackEnd(),
          "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND indexname NOT LIKE "
          "'%_pkey' AND indexname NOT LIKE '%_key'"};
}
