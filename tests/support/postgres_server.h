#pragma once

#include <string>
#include <vector>

// A throw-away PostgreSQL server for tests and benchmarks: a cluster made with initdb in a fresh
// temporary folder, listening on no TCP port, only on a Unix socket in that folder, with fsync
// off. As root (PostgreSQL refuses to run as root) the server runs as the unprivileged user
// nobody; otherwise as the caller. The folder is the server user's alone (mode 0700); the caller
// connects through it without a password as the cluster's superuser, bleconf_test. The destructor
// stops the server at once and removes the folder. Throws std::runtime_error with the cause (the
// programs' own messages) when the PostgreSQL programs are missing or the server cannot be made or
// started.
class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The server of this test program, started at the first call and stopped when it exits.
  static PostgresServer& Shared();

  // The folder that holds the cluster and the socket.
  const std::string& Folder() const { return folder_; }
  // libpq's URI of a database on this server.
  std::string Uri(const std::string& database) const;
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

  std::string binaries_;
  std::string folder_;
  std::string data_;
  int databases_ = 0;
  // The server's user and group when the caller is root; -1 otherwise.
  long uid_ = -1;
  long gid_ = -1;
};
