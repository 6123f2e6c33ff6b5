#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/identity/utc_time.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// bleconf-cli serve's access log: a line for each request answered,
//   2026-12-15T14:03:07.125Z 127.0.0.1 GET /api/line 200 1534 B 3.2 ms
// when it was answered (UTC), the client's address, the method, the path without its query (the
// token may come as ?token=: no query is ever written), the status, the bytes of the answer's
// body (a download's as its rows were written, before any compression) and the time from the
// request's routing to its answer's last byte ("-" for a request refused before it was routed). A
// byte of the path outside printable ASCII, a blank or a '%' is written as %XX, so that a line is
// always one line of text.
std::string AccessLine(UtcTime answered, std::string_view client, std::string_view method,
                       std::string_view path, int status, std::uint64_t bytes,
                       std::optional<double> ms);

// What httplib keeps of no request, kept per worker thread: a worker serves one request at a
// time, from its routing to its answer's last byte and the log line.
// The pre-routing handler's first step.
void RequestRouted();
// Each piece of an answer streamed (a download), which the response's body does not hold.
void BytesStreamed(std::size_t bytes);
// The line of the request just answered on this thread (for httplib's logger); the thread's
// counts start afresh for its next request.
std::string AccessLineOf(const httplib::Request& request, const httplib::Response& response);
