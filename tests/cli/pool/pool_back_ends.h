#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "station/pool/identity_pool.h"

// A back end the pool's tests run on: a fresh, empty location for each test (not yet
// initialised), and a way to change a pool behind its back with SQL, as another bleconf-cli
// (an older or a newer one) would have left it.
struct PoolBackEnd {
  std::string name;
  std::function<std::string()> freshLocation;
  std::function<void(const std::string& location, const std::string& sql)> runSql;
};

inline void WriteSchemaVersion(const PoolBackEnd& backEnd, const std::string& location,
                               int version) {
  backEnd.runSql(location, "UPDATE pool_schema SET version = " + std::to_string(version));
}

PoolBackEnd SqliteBackEnd();
// A database on the test program's throw-away PostgreSQL server.
PoolBackEnd PostgresBackEnd();

// How a test's name shows its back end.
inline void PrintTo(const PoolBackEnd& backEnd, std::ostream* out) {
  *out << backEnd.name;
}
