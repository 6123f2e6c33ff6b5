#pragma once

#include <string>
#include <vector>

// Where a throw-away server listens. Both ways it listens on a Unix socket in its folder, where
// the cluster's superuser, bleconf_test, connects without a password.
enum class PostgresListen {
  // Only the Unix socket: no TCP port at all.
  kUnixSocket,
  // Also TCP on 127.0.0.1, on a port that was free when the server started, for programs that
  // cannot reach the socket (the Windows tests under Wine). A TCP connection must give the
  // superuser's password (scram-sha-256): a random one made for this server, kept only in the
  // file PasswordFile (mode 0600) inside the server's folder, and in Uri.
  kTcp,
};

// A throw-away PostgreSQL server for tests and benchmarks: a cluster made with initdb in a fresh
// temporary folder, listening as PostgresListen says, with fsync off. As root (PostgreSQL refuses
// to run as root) the server runs as the unprivileged user nobody; otherwise as the caller. The
// folder is the server user's alone (mode 0700). The destructor stops the server at once and
// removes the folder. Throws std::runtime_error with the cause (the programs' own messages) when
// the PostgreSQL programs are missing or the server cannot be made or started.
class PostgresServer {
 public:
  explicit PostgresServer(PostgresListen listen = PostgresListen::kUnixSocket);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The server of this test program, started at the first call and stopped when it exits.
  static PostgresServer& Shared();

  // The folder that holds the cluster and the socket.
  const std::string& Folder() const { return folder_; }
  // libpq's URI of a database on this server, as the superuser: through the socket, or with
  // kTcp through 127.0.0.1 with the password.
  std::string Uri(const std::string& database) const;
  // The TCP port; 0 with kUnixSocket.
  int Port() const { return port_; }
  // The file that holds the superuser's password; empty with kUnixSocket.
  std::string PasswordFile() const;
  // Makes a new, empty database and returns its URI.
  std::string NewDatabase();

  // Stops the server the fast way (open sessions are ended) and starts it again.
  void Restart();
  // Stops it the fast way; Start starts it again.
  void Stop();
  void Start();

 private:
  // Runs one of PostgreSQL's programs, as the server's user when `asServer`; throws with its
  // error output when it fails.
  void Run(const std::string& program, const std::vector<std::string>& arguments, bool asServer);
  // Stops a running server the immediate way; nothing when none runs.
  void StopAtOnce();
  // With kTcp: makes a random password and writes it to PasswordFile.
  void WritePassword();
  // With kTcp: starts the server on a port that is free now; tries another port when the
  // chosen one was taken before the server could bind it.
  void StartOnFreePort();

  PostgresListen listen_;
  std::string binaries_;
  std::string folder_;
  std::string data_;
  int databases_ = 0;
  int port_ = 0;
  std::string password_;
  // The server's user and group when the caller is root; -1 otherwise.
  long uid_ = -1;
  long gid_ = -1;
};
