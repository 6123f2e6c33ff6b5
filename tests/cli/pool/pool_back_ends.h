#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "station/pool/identity_pool.h"

// A back end the pool's tests run on: a fresh, empty location for each test (not yet
// initialised), and a way to write a schema version into a pool behind its back, as a pool of
// another bleconf-cli would hold.
struct PoolBackEnd {
  std::string name;
  std::function<std::string()> freshLocation;
  std::function<void(const std::string& location, int version)> writeSchemaVersion;
};

PoolBackEnd SqliteBackEnd();
// A database on the test program's throw-away PostgreSQL server.
PoolBackEnd PostgresBackEnd();

// How a test's name shows its back end.
inline void PrintTo(const PoolBackEnd& backEnd, std::ostream* out) {
  *out << backEnd.name;
}
