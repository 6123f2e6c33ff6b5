// The PostgreSQL back end of the Windows tests: no PostgreSQL server runs on Windows here, so the
// tests use one on the Linux side, which scripts/test-windows.sh starts (serve_test_postgres) and
// names in BLECONF_TEST_POSTGRES, the URI of its superuser's database, reached over TCP. ctest
// runs each test in a process of its own, all against that one server: each test gets a database
// of its own, named at random, and a process drops the databases it made when it ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cli/pool/pool_back_ends.h"
#include "tests/cli/pool/postgres_sql.h"

namespace {

constexpr const char* kVariable = "BLECONF_TEST_POSTGRES";

// The server's URI from the environment; throws, failing the test, without it.
std::string ServerUri() {
  const char* uri = std::getenv(kVariable);
  if (uri == nullptr || *uri == '\0') {
    throw std::runtime_error(
        std::string(kVariable) +
        " is not set: the PostgreSQL tests need the URI of a PostgreSQL server's superuser, "
        "postgresql://user:password@host:port/postgres. scripts/test-windows.sh starts such a "
        "server on Linux (serve_test_postgres) and sets it.");
  }
  return uri;
}

// `uri` with its database replaced by `database`; the rest (user, password, host, port,
// parameters) is kept.
std::string WithDatabase(const std::string& uri, const std::string& database) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) {
    // Not the URI itself: it holds a password.
    throw std::runtime_error(std::string(kVariable) +
                             " is not a URI of the form postgresql://user:password@host:port/db");
  }
  const std::size_t path = uri.find_first_of("/?", scheme + 3);
  const std::size_t parameters = uri.find('?', scheme + 3);
  return uri.substr(0, path) + "/" + database +
         (parameters == std::string::npos ? "" : uri.substr(parameters));
}

// A name no other test process picks: random bits and the time.
std::string FreshName() {
  std::random_device random;
  const auto ticks =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char name[64];
  std::snprintf(name, sizeof name, "pool_%08x%08x_%llx", random(), random(), ticks);
  return name;
}

// The databases this process made; dropped when it ends.
struct MadeDatabases {
  std::string server;
  std::vector<std::string> names;

  ~MadeDatabases() {
    for (const std::string& name : names) {
      try {
        RunPostgresSql(server, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
      } catch (const std::exception&) {
        // The server is gone already: it takes its databases with it.
      }
    }
  }
};

std::string NewDatabase() {
  static MadeDatabases made;
  made.server = ServerUri();
  const std::string name = FreshName();
  RunPostgresSql(made.server, "CREATE DATABASE \"" + name + "\"");
  made.names.push_back(name);
  return WithDatabase(made.server, name);
}

}  // namespace

PoolBackEnd PostgresBackEnd() {
  return {"postgres", NewDatabase, RunPostgresSql};
}
