#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "station/wire/unit_runner.h"

// How a unit's lines are paced, as a person writes it: on bleconf-cli's command line (--pace,
// --reply-timeout, --expect) or in a station file (pace, reply_timeout_ms, expect).
struct PacingSettings {
  std::string pace = "window";  // or "reply"
  int replyTimeoutMs = 1000;
  std::string expect = "OK";  // an ECMAScript regular expression

  bool operator==(const PacingSettings&) const = default;
};

// The longest regular expression a reply or a probe answer is matched against: far beyond any
// real one, and short enough that compiling it can never exhaust the stack (the standard
// library compiles a nested group by recursion).
inline constexpr std::size_t kMostExpectBytes = 256;

// One setting that breaks the rules, and why.
struct PacingRefusal {
  enum class Setting { kPace, kReplyTimeout, kExpect };
  Setting setting = Setting::kPace;
  std::string message;  // UTF-8, without the setting's name
};

// The pacing the settings give, or every setting that breaks the rules, in the order above.
std::variant<PacingOptions, std::vector<PacingRefusal>> CheckPacing(const PacingSettings& settings);

// The regular expression `expect` as a reply is matched against it, or why it cannot be one (too
// long, or it does not compile), in words.
std::variant<std::regex, std::string> CompileExpect(const std::string& expect);
