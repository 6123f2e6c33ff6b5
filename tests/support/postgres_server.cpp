#include "tests/support/postgres_server.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "bleconf_test";

// The newest installed PostgreSQL's program folder (Debian keeps one per major version).
std::string FindBinaries() {
  const fs::path root = "/usr/lib/postgresql";
  std::error_code error;
  int best = -1;
  std::string found;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    const int version = std::atoi(name.c_str());
    if (version > best && fs::exists(entry.path() / "bin" / "initdb") &&
        fs::exists(entry.path() / "bin" / "pg_ctl")) {
      best = version;
      found = (entry.path() / "bin").string();
    }
  }
  if (found.empty()) {
    throw std::runtime_error(
        "PostgreSQL's programs (initdb, pg_ctl) are not in /usr/lib/postgresql/*/bin: "
        "scripts/install-deps.sh installs them (the Debian package postgresql)");
  }
  return found;
}

std::string ReadIfThere(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

PostgresServer::PostgresServer() : binaries_(FindBinaries()) {
  // Short: the socket's path must fit in about 100 bytes.
  char pattern[] = "/tmp/bcpgXXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    throw std::runtime_error(std::string("no temporary folder for PostgreSQL: ") +
                             std::strerror(errno));
  }
  folder_ = pattern;
  data_ = folder_ + "/data";
  try {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) throw std::runtime_error("no user nobody to run PostgreSQL as");
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
      if (::chown(folder_.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0) {
        throw std::runtime_error("cannot give " + folder_ + " to nobody: " + std::strerror(errno));
      }
    }
    Run("initdb",
        {"-D", data_, "-U", kUser, "--auth=trust", "-E", "UTF8", "--no-locale", "--no-sync",
         "--no-instructions"},
        true);
    std::ofstream settings(data_ + "/postgresql.conf", std::ios::app);
    settings << "\nlisten_addresses = ''\n"
             << "unix_socket_directories = '" << folder_ << "'\n"
             << "fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n";
    settings.close();
    if (!settings) throw std::runtime_error("cannot write " + data_ + "/postgresql.conf");
    Start();
  } catch (...) {
    StopAtOnce();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw;
  }
}

PostgresServer::~PostgresServer() {
  StopAtOnce();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void PostgresServer::StopAtOnce() {
  // The server runs while its data folder holds postmaster.pid (a start that failed half-way
  // included).
  const std::string pid = ReadIfThere(data_ + "/postmaster.pid");
  if (pid.empty()) return;
  try {
    Run("pg_ctl", {"stop", "-D", data_, "-m", "immediate", "-w"}, true);
  } catch (const std::exception&) {
    // pg_ctl could not do it: end the server's main process itself, its children follow.
    const long number = std::atol(pid.c_str());
    if (number > 0) ::kill(static_cast<pid_t>(number), SIGKILL);
  }
}

PostgresServer& PostgresServer::Shared() {
  static PostgresServer server;
  return server;
}

std::string PostgresServer::Uri(const std::string& database) const {
  return std::string("postgresql://") + kUser + "@/" + database + "?host=" + folder_;
}

std::string PostgresServer::NewDatabase() {
  const std::string name = "pool_" + std::to_string(++databases_);
  Run("createdb", {"-h", folder_, "-U", kUser, name}, false);
  return Uri(name);
}

void PostgresServer::Restart() {
  Run("pg_ctl", {"restart", "-D", data_, "-m", "fast", "-w", "-l", folder_ + "/server.log"}, true);
}

void PostgresServer::Stop() {
  Run("pg_ctl", {"stop", "-D", data_, "-m", "fast", "-w"}, true);
}

void PostgresServer::Start() {
  Run("pg_ctl", {"start", "-D", data_, "-w", "-l", folder_ + "/server.log"}, true);
}

void PostgresServer::Run(const std::string& program, const std::vector<std::string>& arguments,
                         bool asServer) {
  std::vector<std::string> command;
  if (asServer && uid_ >= 0) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
               "--regid=" + std::to_string(gid_), "--clear-groups"};
  }
  command.push_back(binaries_ + "/" + program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  const std::string errors = folder_ + "/" + program + ".err";
  ChildExit exit;
  {
    ChildProcess child(command,
                       {ChildStream::Null(), ChildStream::Null(), ChildStream::File(errors)});
    exit = child.Wait();
  }
  const std::string said = ReadIfThere(errors);
  std::error_code ignored;
  fs::remove(errors, ignored);
  if (exit.code != 0) {
    std::string message = program + " failed (" +
                          (exit.signal != 0 ? "signal " + std::to_string(exit.signal)
                                            : "exit status " + std::to_string(exit.code)) +
                          ")";
    if (!said.empty()) message += ": " + said;
    const std::string log = ReadIfThere(folder_ + "/server.log");
    if (program == "pg_ctl" && !log.empty()) message += "\nserver log:\n" + log;
    throw std::runtime_error(message);
  }
}
