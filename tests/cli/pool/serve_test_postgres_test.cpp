// The PostgreSQL server of the Windows tests: PostgresServer on TCP, and serve_test_postgres,
// which serves one to another program and must leave nothing behind however it is stopped.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/postgres_server.h"
#include "tests/support/temp_folder.h"

namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

// What serve_test_postgres printed: its URI and the parts a test checks.
struct Served {
  std::string uri;
  std::string password;
  int port = 0;
};

// The password and port of a TCP server's URI; a failure when it has another shape.
std::optional<Served> Parse(const std::string& uri) {
  static const std::regex kShape(
      "postgresql://bleconf_test:([A-Za-z0-9]{24})@127\\.0\\.0\\.1:([0-9]+)/postgres");
  std::smatch parts;
  if (!std::regex_match(uri, parts, kShape)) {
    ADD_FAILURE() << "not a TCP server's URI: " << uri;
    return std::nullopt;
  }
  return Served{uri, parts[1], std::stoi(parts[2])};
}

// A connection to `uri`, with libpq kept from the user's password file; null when refused, with
// the reason in `why`.
std::unique_ptr<PGconn, decltype(&PQfinish)> Connect(const std::string& uri,
                                                     std::string* why = nullptr) {
  ::setenv("PGPASSFILE", "/nonexistent/.pgpass", 1);
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(uri.c_str()), PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    if (why != nullptr) *why = PQerrorMessage(connection.get());
    connection.reset();
  }
  return connection;
}

// The one value a query returns.
std::string QueryValue(PGconn* connection, const std::string& sql) {
  PGresult* result = PQexec(connection, sql.c_str());
  std::string value;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
    value = PQgetvalue(result, 0, 0);
  } else {
    ADD_FAILURE() << sql << ": " << PQerrorMessage(connection);
  }
  PQclear(result);
  return value;
}

// serve_test_postgres, running; when a test ends early its input is closed and it is given the
// time to remove its server, never killed outright (that would leave the server running).
class ServeProgram {
 public:
  ServeProgram()
      : process_({SERVE_TEST_POSTGRES_PATH},
                 {ChildStream::Pipe(), ChildStream::Pipe(), ChildStream::Inherit()}) {}
  ~ServeProgram() {
    process_.CloseInput();
    process_.WaitFor(seconds(30));
  }
  ChildProcess& Process() { return process_; }

  // The line it printed, parsed.
  std::optional<Served> Line() {
    const std::optional<std::string> line = process_.ReadLine(seconds(60));
    if (!line) {
      ADD_FAILURE() << "serve_test_postgres printed no URI";
      return std::nullopt;
    }
    return Parse(*line);
  }

 private:
  ChildProcess process_;
};

TEST(ServeTestPostgres, OverTcpTheServerTakesItsOwnPasswordOnly) {
  ServeProgram program;
  const std::optional<Served> served = program.Line();
  ASSERT_TRUE(served);
  std::string wrong = served->password;
  wrong[0] = wrong[0] == 'x' ? 'y' : 'x';
  const std::string address = "@127.0.0.1:" + std::to_string(served->port) + "/postgres";
  const struct {
    const char* what;
    std::string uri;
    bool accepted;
  } cases[] = {
      {"its password", served->uri, true},
      {"another password", "postgresql://bleconf_test:" + wrong + address, false},
      {"no password", "postgresql://bleconf_test" + address, false},
      {"another user with its password", "postgresql://postgres:" + served->password + address,
       false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(Connect(c.uri, &why) != nullptr, c.accepted) << c.what << ": " << why;
  }
}

TEST(ServeTestPostgres, ThePasswordIsKeptOnlyInTheServersPrivateFolder) {
  ServeProgram program;
  const std::optional<Served> served = program.Line();
  ASSERT_TRUE(served);
  const auto connection = Connect(served->uri);
  ASSERT_TRUE(connection);
  const fs::path folder =
      fs::path(QueryValue(connection.get(), "SHOW data_directory")).parent_path();
  EXPECT_EQ(ModeBits(folder.string()), 0700u);
  EXPECT_EQ(ModeBits((folder / "password").string()), 0600u);
  EXPECT_EQ(ReadBytes((folder / "password").string()), served->password + "\n");
  // What the server keeps is the password's SCRAM secret, not the password.
  EXPECT_EQ(QueryValue(connection.get(),
                       "SELECT left(rolpassword, 14) FROM pg_authid WHERE rolname = current_user"),
            "SCRAM-SHA-256$");
}

// A way the caller stops serve_test_postgres.
struct Stop {
  const char* name;
  int signal;  // 0: its input ends
};

class ServeTestPostgresStop : public ::testing::TestWithParam<Stop> {};

TEST_P(ServeTestPostgresStop, StopsTheServerAndRemovesItsFolder) {
  ServeProgram program;
  const std::optional<Served> served = program.Line();
  ASSERT_TRUE(served);
  fs::path folder;
  {
    const auto connection = Connect(served->uri);
    ASSERT_TRUE(connection);
    folder = fs::path(QueryValue(connection.get(), "SHOW data_directory")).parent_path();
  }
  ASSERT_TRUE(fs::is_directory(folder)) << folder;

  if (GetParam().signal == 0) {
    program.Process().CloseInput();
  } else {
    program.Process().Signal(GetParam().signal);
  }
  const std::optional<ChildExit> exit = program.Process().WaitFor(seconds(30));
  ASSERT_TRUE(exit) << "still running 30 s after the stop";
  EXPECT_EQ(exit->code, 0) << "signal " << exit->signal;
  EXPECT_FALSE(fs::exists(folder)) << folder;
  std::string why;
  EXPECT_EQ(Connect(served->uri, &why), nullptr) << "the server still answers";
}

INSTANTIATE_TEST_SUITE_P(Ways, ServeTestPostgresStop,
                         ::testing::Values(Stop{"InputEnds", 0}, Stop{"Sigterm", SIGTERM},
                                           Stop{"Sigint", SIGINT}, Stop{"Sighup", SIGHUP}),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

TEST(PostgresServerTcp, EachServerHasAPasswordAndAPortOfItsOwn) {
  PostgresServer first(PostgresListen::kTcp);
  PostgresServer second(PostgresListen::kTcp);
  const std::optional<Served> one = Parse(first.Uri("postgres"));
  const std::optional<Served> other = Parse(second.Uri("postgres"));
  ASSERT_TRUE(one && other);
  EXPECT_NE(one->password, other->password);
  EXPECT_NE(one->port, other->port);
  EXPECT_EQ(one->port, first.Port());
  // A new database is reached over TCP like the server's own.
  const auto connection = Connect(first.NewDatabase());
  ASSERT_TRUE(connection);
  EXPECT_EQ(QueryValue(connection.get(), "SELECT host(inet_server_addr())"), "127.0.0.1");
}

}  // namespace
