#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "station/wire/unit_runner.h"

enum class OutputMode { kText, kJson, kQuiet };

// Where progress lines go, each whole and without its line end: bleconf-cli prints them on
// stderr, the station window keeps them in its log. Called from any thread; empty: nowhere.
using ProgressLines = std::function<void(const std::string& line)>;
// The lines printed to `out`, each flushed at once and never mixed with another.
ProgressLines PrintedTo(std::FILE* out);

// An event as one JSON object: {"t_ms": 12.5, "event": "sent", "line": 1, "text": "AT+RST"};
// "line" names the unit's line the event belongs to, and is left out when it is none.
nlohmann::json EventJson(const UnitEvent& event);

// A JSON value on one line; bytes that are not UTF-8 become U+FFFD.
std::string JsonLine(const nlohmann::json& value);

// Prints what happens on the ports as it happens, one line each, from any thread: text for a
// person, one JSON object per line for a script, or nothing.
class EventPrinter {
 public:
  explicit EventPrinter(OutputMode mode, std::FILE* out = stdout) : mode_(mode), out_(out) {}

  void Event(const std::string& port, const UnitEvent& event);
  // A JSON object (printed in JSON mode only).
  void Json(nlohmann::json value);

 private:
  void Print(const std::string& line);

  OutputMode mode_;
  std::FILE* out_;
  std::mutex mutex_;
};
