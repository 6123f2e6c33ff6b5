// serve_test_postgres: a throw-away PostgreSQL server for the tests of another system (the
// Windows tests under Wine), which reach it over TCP on 127.0.0.1 with a password
// (PostgresListen::kTcp). Prints one line, the URI of the superuser's database `postgres`, once
// the server takes connections; then waits. It stops the server and removes its folder when its
// standard input ends (the caller closed its end or went away) or on SIGTERM, SIGINT or SIGHUP,
// and exits 0. When the server cannot be made it prints the cause to standard error, no line,
// and exits 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "tests/support/postgres_server.h"

namespace {

// Written by the signal handler: a signal that came wakes the wait below.
int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

// Whether standard input is still open (its bytes are read and dropped); false at its end.
bool InputStillOpen() {
  char bytes[256];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

int main() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("serve_test_postgres: pipe");
    return 1;
  }
  // Handled from the start, so that a stop asked for while the server is being made still
  // removes it. The PostgreSQL programs started meanwhile get the default handling back.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &stop, nullptr);
  // A reader that went away must not end this program with the server left running.
  ::signal(SIGPIPE, SIG_IGN);

  try {
    PostgresServer server(PostgresListen::kTcp);
    std::printf("%s\n", server.Uri("postgres").c_str());
    std::fflush(stdout);
    pollfd waits[2] = {{signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        std::perror("serve_test_postgres: poll");
        return 1;  // the server goes with `server`
      }
      if (waits[0].revents != 0) break;
      if (waits[1].revents != 0 && !InputStillOpen()) break;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "serve_test_postgres: %s\n", failure.what());
    return 1;
  }
  return 0;
}
