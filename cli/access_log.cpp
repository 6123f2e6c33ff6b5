/*
 * Builds the access-log line of an answered request from httplib's request and response and two
 * values kept per worker thread. RequestRouted starts both values, BytesStreamed adds the pieces
 * of a streamed answer, and AccessLineOf reads them, has AccessLine write the text and clears
 * them. The calls for one request must come in that order on one thread, since nothing else ties
 * the values to the request.
 */
#include "cli/access_log.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::optional<Clock::time_point> routedAt;
thread_local std::uint64_t streamed = 0;

// The text with what is not plain text escaped.
std::string Escaped(std::string_view text) {
  std::string logged;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7F && byte != '%') {
      logged += c;
    } else {
      // Three characters and the terminating zero fill it exactly: a blank (0x20) becomes %20, a
      // line feed %0A.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      logged += escaped;
    }
  }
  return logged;
}

// The path as the log writes it: up to a query that decoding brought out ("/%3Ftoken=...").
std::string LoggedPath(std::string_view path) {
  return Escaped(path.substr(0, path.find('?')));
}

}  // namespace

std::string AccessLine(UtcTime answered, std::string_view client, std::string_view method,
                       std::string_view path, int status, std::uint64_t bytes,
                       std::optional<double> ms) {
  char took[32] = "-";
  if (ms) std::snprintf(took, sizeof took, "%.1f ms", *ms);
  return UtcText(answered) + " " + std::string(client.empty() ? "-" : client) + " " +
         Escaped(method) + " " + LoggedPath(path.empty() ? "-" : path) + " " +
         std::to_string(status) + " " + std::to_string(bytes) + " B " + took;
}

void RequestRouted() {
  routedAt = Clock::now();
  streamed = 0;
}

void BytesStreamed(std::size_t bytes) {
  streamed += bytes;
}

std::string AccessLineOf(const httplib::Request& request, const httplib::Response& response) {
  using namespace std::chrono;
  // The answer to HEAD has headers only.
  const std::uint64_t sent = request.method == "HEAD" ? 0 : response.body.size() + streamed;
  std::optional<double> ms;
  if (routedAt) ms = duration<double, std::milli>(Clock::now() - *routedAt).count();
  const std::string line = AccessLine(floor<milliseconds>(system_clock::now()), request.remote_addr,
                                      request.method, request.path, response.status, sent, ms);
  // Without this, a request refused before routing would be timed from the start of an earlier one
  // on the same thread.
  routedAt.reset();
  streamed = 0;
  return line;
}
