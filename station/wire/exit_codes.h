#pragma once

// The exit codes of bleconf-cli, as --help and the man page list them.
enum class ExitCode : int {
  kDone = 0,             // every line sent (and with reply pacing, acknowledged)
  kFailed = 1,           // anything else: the report cannot be written, the operator stopped
  kBadArguments = 2,     // bad input: nothing was sent
  kOpenFailed = 3,       // the port cannot be opened
  kPortLost = 4,         // the port went away during a unit
  kNoReply = 5,          // the module did not answer a line in time
  kUnexpectedReply = 6,  // a reply that does not match --expect, or answers no line
  kNeverQuiet = 7,       // the module does not stop sending (no reply ends in time)
  kPoolUnreachable = 8,  // the identity pool cannot be reached
  kPoolRefused = 9,      // the identity pool refuses: not a pool, newer, duplicate, wrong state
};

inline int ToInt(ExitCode code) {
  return static_cast<int>(code);
}
