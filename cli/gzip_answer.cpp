/*
 * Compresses a whole text in one zlib call, and reads an Accept-Encoding header to tell whether
 * the client takes the result. AcceptsGzip splits the header at commas, cuts each coding at its
 * first semicolon and leaves what follows to Quality. The two public functions share no state.
 */
#include "cli/gzip_answer.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "text/trim.h"

namespace {

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The quality one coding of Accept-Encoding is given ("gzip;q=0.5" -> 0.5); 1 without one.
double Quality(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::size_t end = parameters.find(';');
    const std::string_view parameter = TrimBlanks(parameters.substr(0, end));
    parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    if (parameter.size() >= 2 && SameWord(parameter.substr(0, 2), "q=")) {
      const std::string value(parameter.substr(2));
      char* stop = nullptr;
      const double quality = std::strtod(value.c_str(), &stop);
      return stop == value.c_str() ? 0.0 : quality;  // a quality that is no number counts as 0
    }
  }
  return 1.0;
}

}  // namespace

std::string Gzipped(std::string_view text) {
  // avail_in is a uInt, so the cast below would cut a longer text short.
  if (text.size() > std::numeric_limits<uInt>::max()) {
    throw std::runtime_error("cannot compress: the text is too long");
  }
  z_stream stream{};
  // 15 + 16: the largest window, written as a gzip member.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error(std::string("cannot compress: ") +
                             (stream.msg ? stream.msg : "zlib refused to start"));
  }
  // deflateBound gives the largest size the text can need on this stream, gzip header and trailer
  // included, so one deflate call with Z_FINISH can complete. It has to follow deflateInit2, whose
  // settings it reads.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  // zlib declares next_in without const, though deflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Taken, like total_out, before deflateEnd ends the stream. The throw comes after deflateEnd, so
  // a failed run releases zlib's memory too.
  const std::string reason = stream.msg ? stream.msg : "the output did not fit";
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("cannot compress: " + reason);
  return out;
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    const std::size_t end = acceptEncoding.find(',');
    const std::string_view coding = acceptEncoding.substr(0, end);
    acceptEncoding =
        end == std::string_view::npos ? std::string_view() : acceptEncoding.substr(end + 1);
    const std::size_t semicolon = coding.find(';');
    const std::string_view name = TrimBlanks(coding.substr(0, semicolon));
    if (SameWord(name, "gzip") || SameWord(name, "x-gzip")) {
      // The first gzip coding decides: "gzip;q=0, x-gzip" gives false, because the search ends at
      // the quality of 0.
      return semicolon == std::string_view::npos || Quality(coding.substr(semicolon + 1)) > 0;
    }
  }
  return false;
}
