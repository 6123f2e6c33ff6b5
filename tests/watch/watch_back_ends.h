#pragma once

#include <functional>
#include <ostream>
#include <string>

// A back end the line's figures are read from in these tests: a fresh location for each test,
// a way to change the pool behind its back with SQL (restamping the times the pool wrote), and
// the SQL that lists the pool's indexes by name.
struct WatchBackEnd {
  std::string name;
  std::function<std::string()> freshLocation;
  std::function<void(const std::string& location, const std::string& sql)> runSql;
  std::string indexNames;
};

WatchBackEnd SqliteWatchBackEnd();
// A database on the test program's throw-away PostgreSQL server.
WatchBackEnd PostgresWatchBackEnd();

inline void PrintTo(const WatchBackEnd& backEnd, std::ostream* out) {
  *out << backEnd.name;
}
