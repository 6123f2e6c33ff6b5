#pragma once

#include <ostream>
#include <string>

#include "tests/cli/pool/pool_back_ends.h"

// A back end the line's figures are read from in these tests: the pool's tests' own (a fresh
// location for each test, and SQL behind the pool's back to restamp the times it wrote), and the
// SQL that lists the pool's indexes by name.
struct WatchBackEnd {
  PoolBackEnd pool;
  std::string indexNames;
};

WatchBackEnd SqliteWatchBackEnd();
// A database on the test program's throw-away PostgreSQL server.
WatchBackEnd PostgresWatchBackEnd();

inline void PrintTo(const WatchBackEnd& backEnd, std::ostream* out) {
  *out << backEnd.pool.name;
}
