/*
 * Feed collects bytes in pending_ and cuts after each LF: "AT\r" and then "\nAT" give the line
 * "AT\r\n", and "AT" stays for the next Feed or for TakeRest.
 */
#include "sim/line_assembler.h"

#include <utility>

std::string_view WithoutLineEnd(std::string_view raw) {
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  return raw;
}

std::vector<std::string> LineAssembler::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
    pending_.append(bytes.substr(0, end + 1));
    lines.push_back(std::exchange(pending_, {}));
    bytes.remove_prefix(end + 1);
  }
  pending_.append(bytes);
  return lines;
}

std::string LineAssembler::TakeRest() {
  return std::exchange(pending_, {});
}
