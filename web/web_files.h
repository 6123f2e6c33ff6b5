#pragma once

#include <cstddef>
#include <string_view>

// The line's page, built into the program from web/ (web/embed.cmake writes the definitions).
struct WebFile {
  std::string_view path;  // as requested: "/", "/page.js", "/page.css"
  std::string_view contentType;
  std::string_view body;
};

extern const WebFile kWebFiles[];
extern const std::size_t kWebFileCount;
