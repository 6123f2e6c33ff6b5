#pragma once

#include <optional>
#include <string>
#include <vector>

// What the simulator was asked to do, from its command line.
struct SimOptions {
  std::optional<int> masterFd;      // an inherited pseudo-terminal master; none: open a new pair
  std::string linkPath;             // symlink to the slave made here, removed at exit; empty: none
  std::string recordPath;           // one JSON object per received line; empty: no record
  std::string controlPath;          // FIFO made here that takes "remove" and "seat"; empty: none
  bool startRemoved = false;        // no module seated until the first "seat"
  bool silent = false;              // receive and record, never answer
  bool doubleReply = false;         // answer every line twice
  std::optional<long> answerLines;  // answer only the first N lines, then none
  std::optional<long> streamAfterLines;  // after N lines answer none, send 1 KiB every 2 ms
  int splitMs = 0;                       // pause inside each reply; 0: reply in one write
  int replyDelayMs = 0;                  // pause between a received line and its reply
  std::optional<long> hangupAfterLines;
  std::optional<long> hangupAfterMs;
};

struct ParsedOptions {
  std::optional<SimOptions> options;  // none when the command line asks for help or is wrong
  bool help = false;
  std::string error;  // why the command line was refused; empty for --help
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

// The text printed by --help.
const char* UsageText();
