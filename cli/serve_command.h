#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/command_result.h"
#include "station/pool/identity_pool.h"
#include "station/watch/line_figures.h"
#include "station/wire/event_output.h"

// bleconf-cli serve: one read-only page of the pool for whoever runs the line, and its figures
// as JSON, on loopback by default and only with a token elsewhere.

struct ServeCommand {
  std::string pool;
  std::string listen = "127.0.0.1:8080";
  std::string tokenFile;                // empty: none (loopback only)
  std::optional<double> targetPerHour;  // per station
  std::string staleAfter = "2m";
  std::string shiftStart;  // local "HH:MM"; empty: the shift is the last 8 hours
};

// Where to listen: an IPv4 address or localhost, and a port (0: any free one).
struct ListenAddress {
  std::string host;  // what is bound ("localhost" binds 127.0.0.1)
  int port = 0;
  bool loopback = false;  // 127.0.0.1 or localhost: no token needed
};

// The parsers of serve's options; each throws std::invalid_argument with a one-line reason.
ListenAddress ParseListenAddress(const std::string& text);
// "120", "120s", "2m", "1h": seconds, more than 0.
long ParseDuration(const std::string& text);
// "HH:MM" (00:00 to 23:59): minutes after midnight.
int ParseTimeOfDay(const std::string& text);
// A token file: its first line, at least 32 printable characters without blanks, in a file
// that neither its group nor others may read or write (as ssh asks of a key file).
std::string ReadTokenFile(const std::string& path);

// When the shift began, as a UTC text: the last time the local clock showed `minutes` after
// midnight, at or before `now`; without one, 8 hours before `now`.
std::string ShiftStartAt(std::optional<int> minutes, std::chrono::system_clock::time_point now);
// A time as the pool writes it: "2026-12-15T14:03:07.125Z".
std::string UtcText(std::chrono::system_clock::time_point time);

// What the server is given once its options are checked.
struct ServeSettings {
  std::optional<double> targetPerHour;
  long staleAfterSeconds = 120;
  std::optional<int> shiftStartMinutes;
  std::string token;        // empty: none asked for
  ProgressLines accessLog;  // a line for each request answered (see AccessLine); empty: none
};

// The page's server. Pools are opened through `open` (one for the figures, one per download
// while it runs), never written.
class LineServer {
 public:
  using PoolOpener = std::function<std::unique_ptr<IdentityPool>()>;

  LineServer(PoolOpener open, ServeSettings settings);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // Binds the address; returns the port bound (the free one given for port 0). Throws
  // std::runtime_error with the system's reason when it cannot.
  int Bind(const std::string& host, int port);
  // Serves until Stop; returns false when serving failed.
  bool Serve();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs serve: checks the options, opens the pool, prints where it serves and serves until
// the process is ended (SIGINT/SIGTERM stop it cleanly).
CommandResult RunServe(const ServeCommand& command);
