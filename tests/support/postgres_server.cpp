/*
 * Builds a private PostgreSQL cluster by running PostgreSQL's own command line programs as child
 * processes. The constructor makes a folder under /tmp, runs initdb there, adds settings and
 * starts the server; an exception on the way undoes all of this and is thrown on. Every program
 * goes through Run, which turns a nonzero exit code into an exception holding the program's error
 * output. StartOnFreePort depends on that text to tell a taken port from other failures. The user
 * ids, the folder and the password have to be settled before initdb runs, as it works with all
 * three.
 */
#include "tests/support/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

// Goes into the URI unescaped, so it must stay free of characters that a URI reserves.
constexpr const char* kUser = "bleconf_test";

// The newest installed PostgreSQL's program folder (Debian keeps one per major version).
std::string FindBinaries() {
  const fs::path root = "/usr/lib/postgresql";
  std::error_code error;
  // Versions are compared as numbers, so 15 beats 9, which a comparison of text would order the
  // other way.
  int best = -1;
  std::string found;
  // With the error code, a missing root gives an empty loop instead of an exception, so the caller
  // gets the message below that says how to install the programs.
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

// A file that cannot be opened reads as an empty string; StopAtOnce and Run treat missing and
// empty alike.
std::string ReadIfThere(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Takes the cause from errno, so a caller that cleans up first must put errno back before calling.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A random password of letters and digits (nothing a URI must escape), from /dev/urandom.
std::string RandomPassword() {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 24;
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string password;
  // With 62 letters the limit below is 256 / 62 * 62 = 248: bytes 0 to 247 give each letter four
  // chances, while 248 to 255 are dropped and another byte is drawn.
  while (password.size() < kLength) {
    const int byte = random.get();
    if (!random) throw std::runtime_error("cannot read /dev/urandom for a password");
    // Bytes past the last whole round of the alphabet would favour its first letters.
    if (byte < static_cast<int>(256 / kLetters.size() * kLetters.size()))
      password += kLetters[static_cast<std::size_t>(byte) % kLetters.size()];
  }
  return password;
}

// A TCP port on 127.0.0.1 that no one holds now: the one the system gives to a socket bound to
// port 0, released again for the server to take.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) Fail("cannot make a socket to find a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  // getsockname overwrites address with the port the system picked in place of 0.
  if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // close may change errno, which Fail reads.
    const int cause = errno;
    ::close(probe);
    errno = cause;
    Fail("cannot find a free TCP port on 127.0.0.1");
  }
  ::close(probe);
  // Nothing reserves the port from here on: another process may bind it before the server does,
  // hence the retries in StartOnFreePort.
  return ntohs(address.sin_port);
}

}  // namespace

// FindBinaries runs before the folder is made, so when the programs are missing it throws with
// nothing to remove.
PostgresServer::PostgresServer(PostgresListen listen) : listen_(listen), binaries_(FindBinaries()) {
  // Short: the socket's path must fit in about 100 bytes.
  char pattern[] = "/tmp/bcpgXXXXXX";
  // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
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
      // Has to come before initdb, which runs as nobody and creates the data folder inside this
      // one.
      if (::chown(folder_.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0) {
        throw std::runtime_error("cannot give " + folder_ + " to nobody: " + std::strerror(errno));
      }
    }
    std::vector<std::string> initdb = {
        "-D", data_, "-U", kUser, "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"};
    if (listen_ == PostgresListen::kTcp) {
      // initdb reads the file named by --pwfile, so it must exist first.
      WritePassword();
      initdb.insert(initdb.end(), {"--auth-local=trust", "--auth-host=scram-sha-256",
                                   "--pwfile=" + PasswordFile()});
    } else {
      initdb.push_back("--auth=trust");
    }
    Run("initdb", initdb, true);
    // Appended because the last setting of a name wins in postgresql.conf. Opening an existing
    // file also keeps its owner, so unlike port.conf it needs no chown.
    std::ofstream settings(data_ + "/postgresql.conf", std::ios::app);
    settings << "\nunix_socket_directories = '" << folder_ << "'\n"
             << "fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n";
    if (listen_ == PostgresListen::kTcp) {
      // The port is chosen at each start (port.conf, written by StartOnFreePort).
      settings << "listen_addresses = '127.0.0.1'\npassword_encryption = scram-sha-256\n"
               << "include 'port.conf'\n";
    } else {
      settings << "listen_addresses = ''\n";
    }
    settings.close();
    // Checked after close, so that a failure to flush the last bytes counts too.
    if (!settings) throw std::runtime_error("cannot write " + data_ + "/postgresql.conf");
    if (listen_ == PostgresListen::kTcp) {
      // The socket as before; TCP from this machine only, always with the password.
      std::ofstream access(data_ + "/pg_hba.conf", std::ios::trunc);
      access << "local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n";
      access.close();
      if (!access) throw std::runtime_error("cannot write " + data_ + "/pg_hba.conf");
      StartOnFreePort();
    } else {
      Start();
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the cleanup is
    // repeated here. The server is stopped first, because pg_ctl finds it through the data folder.
    StopAtOnce();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw;
  }
}

PostgresServer::~PostgresServer() {
  // A pg_ctl failure is caught inside StopAtOnce and remove_all reports through the error code,
  // since an exception leaving a destructor would end the program.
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
  if (listen_ == PostgresListen::kTcp) {
    return std::string("postgresql://") + kUser + ":" + password_ +
           "@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  // The host before the slash is left empty and given as a parameter; libpq takes a host that
  // starts with a slash as a socket folder. For pool_1 the end reads
  // @/pool_1?host=/tmp/bcpgAb12Cd.
  return std::string("postgresql://") + kUser + "@/" + database + "?host=" + folder_;
}

std::string PostgresServer::PasswordFile() const {
  return listen_ == PostgresListen::kTcp ? folder_ + "/password" : std::string();
}

std::string PostgresServer::NewDatabase() {
  const std::string name = "pool_" + std::to_string(++databases_);
  std::vector<std::string> arguments = {"-h", folder_, "-U", kUser, name};
  // The socket's name carries the port.
  if (listen_ == PostgresListen::kTcp)
    arguments.insert(arguments.end(), {"-p", std::to_string(port_)});
  // createdb is an ordinary client that connects through the socket, so it needs neither the
  // server's user nor a password.
  Run("createdb", arguments, false);
  return Uri(name);
}

void PostgresServer::WritePassword() {
  password_ = RandomPassword();
  const std::string path = PasswordFile();
  // Made 0600 from the start, for the server's user (initdb reads it as that user).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot make " + path);
  const std::string line = password_ + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // A negative uid_ means the caller is not root and already owns the file.
  const bool given =
      uid_ < 0 || ::fchown(fd, static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) == 0;
  const int cause = errno;
  ::close(fd);
  errno = cause;
  if (!written || !given) Fail("cannot write " + path);
}

void PostgresServer::StartOnFreePort() {
  constexpr int kTries = 5;
  for (int attempt = 1;; ++attempt) {
    port_ = FreePort();
    const std::string path = data_ + "/port.conf";
    std::ofstream setting(path, std::ios::trunc);
    setting << "port = " << port_ << "\n";
    setting.close();
    if (!setting) throw std::runtime_error("cannot write " + path);
    // Run as root, this code creates the file as root, while the server has to read it as nobody.
    if (uid_ >= 0 && ::chown(path.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0)
      Fail("cannot give " + path + " to nobody");
    // A fresh log for each start, so that only this start's failure is read below.
    std::error_code ignored;
    fs::remove(folder_ + "/server.log", ignored);
    try {
      Start();
      return;
    } catch (const std::runtime_error& failure) {
      // The bind error is in the server log, which Run adds to pg_ctl's message. initdb's
      // --no-locale keeps that wording untranslated.
      const bool taken =
          std::string(failure.what()).find("Address already in use") != std::string::npos;
      // Attempts 1 to 4 go round again when the port was taken; the fifth throws, as does any
      // other failure at once.
      if (!taken || attempt == kTries) throw;
      StopAtOnce();
    }
  }
}

// port.conf is not rewritten, so the port and the URIs already handed out stay valid.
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
  // setpriv drops root's user, group and supplementary groups, then runs the program in its own
  // place.
  if (asServer && uid_ >= 0) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
               "--regid=" + std::to_string(gid_), "--clear-groups"};
  }
  command.push_back(binaries_ + "/" + program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  // A file rather than a pipe: a server that pg_ctl leaves running cannot hold up the reading
  // below by keeping the stream open.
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
  // The signal is looked at only inside this branch, so it relies on Wait giving a nonzero code
  // for a child that a signal ended.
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
