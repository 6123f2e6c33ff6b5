#include "cli/serve_command.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/access_log.h"
#include "cli/argument_error.h"
#include "cli/export_rows.h"
#include "cli/gzip_answer.h"
#include "platform/file_system.h"
#include "platform/heap_arenas.h"
#include "platform/system_error.h"
#include "station/pool/pool_factory.h"
#include "station/identity/utc_time.h"
#include "station/wire/event_output.h"
#include "text/percent.h"
#include "web/web_files.h"

namespace {

using Clock = std::chrono::system_clock;

// Bounds: a fixed number of workers, a bounded queue of accepted connections waiting for one
// (beyond it the accepting thread waits, and the system's backlog holds the rest), timeouts so
// that a slow or stuck client frees its worker, and a few downloads at once.
constexpr std::size_t kWorkers = 8;
constexpr std::size_t kQueued = 32;
constexpr int kTimeoutSeconds = 5;
constexpr int kDownloadsAtOnce = 4;
constexpr std::size_t kBodyLimit = 1024;  // GET and HEAD carry no body
constexpr auto kFiguresFresh = std::chrono::milliseconds(1000);
// The figures' type as served. cpp-httplib compresses "application/json" answers itself, for
// each request; with the charset named it leaves them as they are, and they go out compressed
// once (or not at all for a client that takes no gzip).
constexpr const char* kFiguresType = "application/json; charset=utf-8";

constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// httplib's thread pool with a bound on the connections waiting for a worker.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t workers, std::size_t queued) : limit_(queued) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return tasks_.size() < limit_ || stopping_; });
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        if (tasks_.empty()) return;  // stopping, and every accepted connection served
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      room_.notify_one();
      task();
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Equal texts, in a time that depends on the expected text's length only.
bool SameToken(const std::string& given, const std::string& expected) {
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char c = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(c ^ expected[i]);
  }
  return difference == 0;
}

// A token as a query parameter's value: every byte but letters and digits percent-encoded, so
// that it is also safe inside an HTML attribute.
std::string UrlEncoded(const std::string& text) {
  std::string encoded;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      encoded += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      encoded += escape;
    }
  }
  return encoded;
}

// The browser keeps the token in this cookie once the page was opened with it, so that a reload
// (a wall screen's browser restarting, say) needs no token in the address again. It is the page's
// one way in: its script's requests and its downloads carry it.
constexpr const char* kTokenCookie = "bleconf_token";
// How long the browser keeps it: 400 days, the longest a browser keeps any cookie, counted anew
// each time the page is opened. With a lifetime the cookie outlives the browser's session.
constexpr long kTokenCookieSeconds = 400L * 24 * 3600;

// The Set-Cookie value that leaves the token with the browser: for every path of this server,
// out of the page's scripts' reach, never sent along by another site. Not Secure: the page is
// served over plain HTTP, where a browser would drop a Secure cookie.
std::string TokenCookieHeader(const std::string& token) {
  return std::string(kTokenCookie) + "=" + UrlEncoded(token) +
         "; Path=/; Max-Age=" + std::to_string(kTokenCookieSeconds) + "; HttpOnly; SameSite=Strict";
}

// The token cookie's value in a Cookie header; empty when there is none, and when the value is
// not one UrlEncoded made (a '%' without two hex digits).
std::string TokenCookie(const std::string& header) {
  const std::string name = std::string(kTokenCookie) + "=";
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t end = std::min(header.find(';', at), header.size());
    std::size_t first = at;
    while (first < end && header[first] == ' ') ++first;
    if (header.compare(first, name.size(), name) == 0) {
      return PercentDecoded(
                 std::string_view(header).substr(first + name.size(), end - first - name.size()))
          .value_or("");
    }
    at = end + 1;
  }
  return {};
}

void Refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// A download's bound: "2026-12-15T14:00:00Z" or with milliseconds, or empty. Returned as the
// pool writes times (with milliseconds), so that it compares with them as text.
std::optional<std::string> DownloadBound(const std::string& text) {
  if (text.empty()) return std::string();
  const std::optional<UtcTime> time = ParseUtc(text);
  if (!time) return std::nullopt;
  return UtcText(*time);
}

// Four decimal numbers from 0 to 255 with dots between, as "192.168.1.20".
bool IsIpv4Address(const std::string& text) {
  int octets = 0;
  std::size_t at = 0;
  while (octets < 4) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    if (end == at || end - at > 3 || std::stoi(text.substr(at, end - at)) > 255) return false;
    ++octets;
    if (octets < 4) {
      if (end >= text.size() || text[end] != '.') return false;
      at = end + 1;
    } else {
      at = end;
    }
  }
  return at == text.size();
}

// The pool's failure as the page's one line.
std::string PoolReason(const std::exception& error) {
  return std::string("the pool cannot be read: ") + error.what();
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    throw std::invalid_argument("'" + text + "' is not ADDRESS:PORT");
  }
  ListenAddress address;
  address.host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (address.host == "localhost") {
    address.loopback = true;
  } else {
    if (!IsIpv4Address(address.host)) {
      throw std::invalid_argument("'" + address.host +
                                  "' is neither an IPv4 address nor localhost");
    }
    address.loopback = address.host == "127.0.0.1";
  }
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    throw std::invalid_argument("the port '" + port + "' is not a number from 1 to 65535");
  }
  address.port = std::stoi(port);
  if (address.port > 65535) {
    throw std::invalid_argument("the port " + port + " is not from 1 to 65535");
  }
  return address;
}

long ParseDuration(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0)
    ++digits;
  const std::string unit = text.substr(digits);
  const long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : 0;
  if (digits == 0 || digits > 6 || scale == 0) {
    throw std::invalid_argument("'" + text + "' is not a duration such as 120, 120s, 2m or 1h");
  }
  const long seconds = std::stol(text.substr(0, digits)) * scale;
  if (seconds <= 0) throw std::invalid_argument("the duration must be more than 0");
  return seconds;
}

int ParseTimeOfDay(const std::string& text) {
  const bool shape = text.size() == 5 && text[2] == ':' &&
                     std::isdigit(static_cast<unsigned char>(text[0])) != 0 &&
                     std::isdigit(static_cast<unsigned char>(text[1])) != 0 &&
                     std::isdigit(static_cast<unsigned char>(text[3])) != 0 &&
                     std::isdigit(static_cast<unsigned char>(text[4])) != 0;
  const int hours = shape ? std::stoi(text.substr(0, 2)) : 99;
  const int minutes = shape ? std::stoi(text.substr(3, 2)) : 99;
  if (hours > 23 || minutes > 59) {
    throw std::invalid_argument("'" + text + "' is not a time of day HH:MM from 00:00 to 23:59");
  }
  return hours * 60 + minutes;
}

std::string ReadTokenFile(const std::string& path) {
  const FileBytes read = ReadFileBytes(path);
  if (!read.bytes) {
    throw std::invalid_argument("cannot read " + path + ": " +
                                ReadFailureTextUtf8(path, read.result));
  }
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::perms permissions = fs::status(path, error).permissions();
  if (error) throw std::invalid_argument("cannot read " + path + ": " + SystemErrorTextUtf8(error));
  if ((permissions & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
    throw std::invalid_argument(path +
                                " may be read or written by its group or others: keep the token "
                                "to its owner (chmod 600)");
  }
  std::string token = read.bytes->substr(0, read.bytes->find('\n'));
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; })) {
    throw std::invalid_argument("the token in " + path +
                                " holds a blank or a character that is not printable ASCII");
  }
  if (token.size() < 32) {
    throw std::invalid_argument("the token in " + path + " has " + std::to_string(token.size()) +
                                " characters: a token needs 32 at least (for example: "
                                "openssl rand -hex 32)");
  }
  return token;
}

std::string UtcText(Clock::time_point time) {
  return UtcText(std::chrono::floor<std::chrono::milliseconds>(time));
}

std::string ShiftStartAt(std::optional<int> minutes, Clock::time_point now) {
  if (!minutes) return UtcText(now - std::chrono::hours(8));
  const std::time_t seconds = Clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Today at that time, by the local clock; yesterday's when that is still to come.
  for (int daysBack = 0; daysBack < 3; ++daysBack) {
    std::tm start = local;
    start.tm_mday -= daysBack;
    start.tm_hour = *minutes / 60;
    start.tm_min = *minutes % 60;
    start.tm_sec = 0;
    start.tm_isdst = -1;
    const std::time_t began = std::mktime(&start);
    if (began != -1 && began <= seconds) return UtcText(Clock::from_time_t(began));
  }
  return UtcText(now - std::chrono::hours(24));
}

struct LineServer::Impl {
  PoolOpener open;
  ServeSettings settings;
  httplib::Server server;

  std::mutex figuresMutex;  // the figures' pool connection and the cache
  std::unique_ptr<IdentityPool> figuresPool;
  std::string cachedFigures;
  std::string cachedFiguresGzip;  // the same, compressed
  Clock::time_point cachedAt{};
  std::chrono::milliseconds readFor{0};  // how long the last reading of the figures took

  // How long figures read are given to every browser: a second, or on a pool whose figures take
  // long to read, long enough that reading them takes a sixth of the time at most, so that the
  // page never takes the database from the stations' claims (each figure says when it was read).
  std::chrono::milliseconds Fresh() const { return std::max(kFiguresFresh, 5 * readFor); }
  std::atomic<int> downloads{0};

  Impl(PoolOpener opener, ServeSettings given)
      : open(std::move(opener)), settings(std::move(given)) {
    server.new_task_queue = [] { return new BoundedPool(kWorkers, kQueued); };
    server.set_read_timeout(kTimeoutSeconds, 0);
    server.set_write_timeout(kTimeoutSeconds, 0);
    // One request a connection: a browser polling every 2 s holds no worker in between.
    server.set_keep_alive_max_count(1);
    server.set_payload_max_length(kBodyLimit);
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          RequestRouted();
          return Admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                          : httplib::Server::HandlerResponse::Handled;
        });
    if (settings.accessLog) {
      server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        settings.accessLog(AccessLineOf(request, response));
      });
    }
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (response.body.empty()) {
        const int status = response.status;
        Refuse(response, status,
               status == 404   ? "no such page"
               : status == 413 ? "the request is too large"
               : status == 414 ? "the address is too long"
                               : "the request is refused (HTTP " + std::to_string(status) + ")");
      }
    });
    for (std::size_t i = 0; i < kWebFileCount; ++i) {
      const WebFile& file = kWebFiles[i];
      server.Get(std::string(file.path),
                 [this, &file](const httplib::Request& request, httplib::Response& response) {
                   if (!Parameters(request, response, {"token"})) return;
                   response.set_content(std::string(file.body), std::string(file.contentType));
                 });
    }
    server.Get("/api/line", [this](const httplib::Request& request, httplib::Response& response) {
      if (!Parameters(request, response, {"token"})) return;
      Figures(request, response);
    });
    server.Get(
        "/api/settings", [this](const httplib::Request& request, httplib::Response& response) {
          if (!Parameters(request, response, {"token"})) return;
          nlohmann::json json = {
              {"target_per_hour", settings.targetPerHour ? nlohmann::json(*settings.targetPerHour)
                                                         : nlohmann::json(nullptr)},
              {"stale_after_seconds", settings.staleAfterSeconds},
              {"shift_start", ShiftStartAt(settings.shiftStartMinutes, Clock::now())}};
          response.set_content(JsonLine(json), "application/json");
        });
    server.Get(R"(/download/(identities|events)\.(csv|jsonl))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 Download(request, response, request.matches[1] == "events",
                          request.matches[2] == "csv");
               });
  }

  // Every response's headers; only GET and HEAD; the token when one is asked for. False when
  // the request is answered already.
  bool Admit(const httplib::Request& request, httplib::Response& response) {
    OfferOnlyGzip(request);
    response.set_header("Content-Security-Policy", kContentSecurityPolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    if (request.method != "GET" && request.method != "HEAD") {
      response.set_header("Allow", "GET, HEAD");
      Refuse(response, 405, "only GET and HEAD are served");
      return false;
    }
    if (settings.token.empty()) return true;
    const std::string authorization = request.get_header_value("Authorization");
    const bool bearer = authorization.rfind("Bearer ", 0) == 0;
    const bool inAddress = !bearer && request.has_param("token");
    const bool byCookie = !bearer && !inAddress;
    const std::string given = bearer      ? authorization.substr(7)
                              : inAddress ? request.get_param_value("token")
                                          : TokenCookie(request.get_header_value("Cookie"));
    if (!SameToken(given, settings.token)) {
      response.set_header("WWW-Authenticate", "Bearer");
      Refuse(response, 401,
             given.empty() ? "this page needs its token: open the address with ?token= as given "
                             "by whoever runs the server"
                           : "the token is not this server's");
      return false;
    }
    // Given in the address, or the page itself opened with the cookie: the cookie anew, so that
    // a screen that opens the page now and then never loses it. (Not on every poll.)
    if (inAddress || (byCookie && request.path == "/")) {
      response.set_header("Set-Cookie", TokenCookieHeader(settings.token));
    }
    return true;
  }

  // Refuses a parameter that is not one of `known`, or one given twice.
  static bool Parameters(const httplib::Request& request, httplib::Response& response,
                         const std::set<std::string>& known) {
    for (const auto& [name, value] : request.params) {
      if (known.count(name) == 0) {
        Refuse(response, 400, "unknown parameter '" + name + "'");
        return false;
      }
      if (request.get_param_value_count(name) > 1) {
        Refuse(response, 400, "the parameter '" + name + "' is given more than once");
        return false;
      }
    }
    return true;
  }

  // cpp-httplib compresses every answer of a compressible type for a client that accepts it,
  // and takes brotli first, at its highest quality: most of a second of a core for the line's
  // figures, and a download that would take seconds did not give its first byte in fifteen. Of
  // what a browser accepts, only gzip is left in the request it sees. (The request is httplib's
  // own, made for this connection; it only hands it on as const.)
  static void OfferOnlyGzip(const httplib::Request& request) {
    const bool gzip = AcceptsGzip(request.get_header_value("Accept-Encoding"));
    httplib::Headers& headers = const_cast<httplib::Request&>(request).headers;
    headers.erase("Accept-Encoding");
    if (gzip) headers.emplace("Accept-Encoding", "gzip");
  }

  void Figures(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(figuresMutex);
    const Clock::time_point now = Clock::now();
    if (cachedFigures.empty() || now - cachedAt >= Fresh() || now < cachedAt) {
      try {
        if (!figuresPool) figuresPool = open();
        WatchSettings watch;
        watch.targetPerHour = settings.targetPerHour;
        watch.staleAfterSeconds = settings.staleAfterSeconds;
        watch.shiftStart = ShiftStartAt(settings.shiftStartMinutes, now);
        cachedFigures = JsonLine(JsonOf(ReadLineFigures(*figuresPool, watch, UtcText(now))));
        cachedFiguresGzip = Gzipped(cachedFigures);
        cachedAt = now;
        readFor = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - now);
      } catch (const PoolUnavailable& away) {
        figuresPool.reset();  // opened anew next time
        Refuse(response, 503, PoolReason(away));
        return;
      } catch (const PoolRefused& refused) {
        figuresPool.reset();
        Refuse(response, 503, PoolReason(refused));
        return;
      }
    }
    response.set_header("Vary", "Accept-Encoding");
    if (request.has_header("Accept-Encoding")) {  // gzip, left by OfferOnlyGzip
      response.set_header("Content-Encoding", "gzip");
      response.set_content(cachedFiguresGzip, kFiguresType);
    } else {
      response.set_content(cachedFigures, kFiguresType);
    }
  }

  void Download(const httplib::Request& request, httplib::Response& response, bool events,
                bool csv) {
    if (!Parameters(request, response, {"token", "from", "to"})) return;
    std::map<std::string, std::string> bounds;
    for (const char* name : {"from", "to"}) {
      const std::optional<std::string> bound = DownloadBound(request.get_param_value(name));
      if (!bound) {
        Refuse(response, 400,
               std::string("'") + name +
                   "' is not a UTC time such as 2026-12-15T14:00:00Z (or empty for no bound)");
        return;
      }
      bounds[name] = *bound;
    }
    if (!bounds["from"].empty() && !bounds["to"].empty() && bounds["to"] < bounds["from"]) {
      Refuse(response, 400, "'to' is before 'from'");
      return;
    }
    if (++downloads > kDownloadsAtOnce) {
      --downloads;
      Refuse(response, 503, "too many downloads at once: try again in a moment");
      return;
    }
    std::shared_ptr<IdentityPool> pool;
    try {
      pool = open();
    } catch (const std::exception& error) {
      --downloads;
      Refuse(response, 503, PoolReason(error));
      return;
    }
    const std::string name =
        std::string(events ? "events" : "identities") + (csv ? ".csv" : ".jsonl");
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    // The rows go out as they are read: no download holds them all.
    const std::string from = bounds["from"], to = bounds["to"];
    response.set_chunked_content_provider(
        csv ? "text/csv; charset=utf-8" : "application/jsonl; charset=utf-8",
        [pool, events, csv, from, to](std::size_t, httplib::DataSink& sink) {
          struct Gone {};
          const std::vector<std::string>& columns = events ? EventColumns() : IdentityColumns();
          const auto send = [&](const nlohmann::json& row) {
            const std::string line = (csv ? CsvLine(row, columns) : JsonLine(row)) + "\n";
            if (!sink.write(line.data(), line.size())) throw Gone{};
            BytesStreamed(line.size());
          };
          try {
            if (csv) {
              const std::string header = CsvHeader(columns) + "\n";
              if (!sink.write(header.data(), header.size())) return false;
              BytesStreamed(header.size());
            }
            if (events) {
              ForEachEventBetween(*pool, from, to,
                                  [&](const PoolEvent& event) { send(EventRow(event)); });
            } else {
              ForEachIdentityBetween(*pool, from, to, [&](const IdentityRecord& record) {
                send(IdentityRow(record));
              });
            }
          } catch (const Gone&) {
            return false;  // the client went away
          } catch (const std::exception&) {
            return false;  // the pool failed mid-way: the download ends short, unfinished
          }
          sink.done();
          return true;
        },
        [this](bool) { --downloads; });
  }
};

LineServer::LineServer(PoolOpener open, ServeSettings settings)
    : impl_(std::make_unique<Impl>(std::move(open), std::move(settings))) {}

LineServer::~LineServer() {
  Stop();
}

int LineServer::Bind(const std::string& host, int port) {
  const std::string address = host == "localhost" ? "127.0.0.1" : host;
  if (port == 0) {
    const int bound = impl_->server.bind_to_any_port(address);
    if (bound > 0) return bound;
  } else if (impl_->server.bind_to_port(address, port)) {
    return port;
  }
  throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                           std::strerror(errno));
}

bool LineServer::Serve() {
  return impl_->server.listen_after_bind();
}

void LineServer::Stop() {
  if (impl_) impl_->server.stop();
}

namespace {

LineServer* running = nullptr;

void StopOnSignal(int) {
  // httplib's stop closes the listening socket: the accept loop ends, the workers finish.
  if (running != nullptr) running->Stop();
}

}  // namespace

CommandResult RunServe(const ServeCommand& command) {
  ListenAddress address;
  ServeSettings settings;
  try {
    address = ParseListenAddress(command.listen);
  } catch (const std::invalid_argument& bad) {
    return BadArgument("--listen", bad.what());
  }
  if (command.targetPerHour && !(*command.targetPerHour > 0 && *command.targetPerHour < 1e6)) {
    return BadArgument("--target-per-hour", "the target must be more than 0 units an hour");
  }
  settings.targetPerHour = command.targetPerHour;
  try {
    settings.staleAfterSeconds = ParseDuration(command.staleAfter);
  } catch (const std::invalid_argument& bad) {
    return BadArgument("--stale-after", bad.what());
  }
  try {
    if (!command.shiftStart.empty())
      settings.shiftStartMinutes = ParseTimeOfDay(command.shiftStart);
  } catch (const std::invalid_argument& bad) {
    return BadArgument("--shift-start", bad.what());
  }
  if (command.tokenFile.empty() && !address.loopback) {
    return BadArgument("--listen",
                       "serving on " + address.host +
                           " lets other computers in: give --token-file with a random token "
                           "(or listen on 127.0.0.1)");
  }
  try {
    if (!command.tokenFile.empty()) settings.token = ReadTokenFile(command.tokenFile);
  } catch (const std::invalid_argument& bad) {
    return BadArgument("--token-file", bad.what());
  }
  settings.accessLog = PrintedTo(stderr);

  const std::string location = command.pool;
  try {
    OpenPoolToRead(location);  // a pool that cannot be read ends here, before serving
  } catch (const PoolUnavailable& away) {
    return Failure{ExitCode::kPoolUnreachable, "",
                   std::string("the pool cannot be reached: ") + away.what()};
  } catch (const PoolRefused& refused) {
    return Failure{ExitCode::kPoolRefused, "", refused.what()};
  }

  // Eight workers answer the same figures in turn: two shared heaps keep half the memory that a
  // heap of each worker's own would (50 browsers: 25 MB instead of 50).
  LimitHeapArenas(2);
  LineServer server([location] { return OpenPoolToRead(location); }, settings);
  int port = 0;
  try {
    port = server.Bind(address.host, address.port);
  } catch (const std::runtime_error& error) {
    return Failure{ExitCode::kFailed, "", error.what()};
  }
  std::printf("bleconf-cli serve: the line's page at http://%s:%d/%s\n", address.host.c_str(), port,
              settings.token.empty() ? "" : " (add ?token= with the token file's token)");
  std::fflush(stdout);

  running = &server;
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  std::signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer is a failed write
  const bool served = server.Serve();
  running = nullptr;
  if (!served) return Failure{ExitCode::kFailed, "", "serving the page failed"};
  return ExitCode::kDone;
}
