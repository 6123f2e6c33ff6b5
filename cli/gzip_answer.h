#pragma once

#include <string>
#include <string_view>

// Answers of bleconf-cli serve in gzip: the line's figures are compressed once each time they
// are read, and every browser that accepts gzip is given those bytes.

// `text` as one gzip member. Throws std::runtime_error with zlib's reason when it cannot.
std::string Gzipped(std::string_view text);

// Whether a request's Accept-Encoding takes gzip: the coding "gzip" (or "x-gzip"), in any case,
// with no quality or one above 0.
bool AcceptsGzip(std::string_view acceptEncoding);
