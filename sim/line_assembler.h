#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line without its line end: a trailing LF and a CR before it.
std::string_view WithoutLineEnd(std::string_view raw);

// Cuts the received byte stream into lines, each ending in LF (kept), however the bytes
// were split into reads.
class LineAssembler {
 public:
  // The lines completed by `bytes`, in order.
  std::vector<std::string> Feed(std::string_view bytes);
  // The bytes of an unfinished line, leaving none behind.
  std::string TakeRest();

 private:
  std::string pending_;
};
