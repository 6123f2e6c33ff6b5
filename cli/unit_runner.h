#pragma once

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/port_link.h"
#include "cli/unit_plan.h"

enum class Pace { kWindow, kReply };

struct PacingOptions {
  Pace pace = Pace::kWindow;
  int replyTimeoutMs = 1000;
  std::regex expect{"OK"};  // a good reply holds a match
};

// Something that happened on the wire during a unit.
struct UnitEvent {
  enum class Kind { kSent, kReply, kReceived };
  double tMs = 0;  // since the unit began
  Kind kind = Kind::kSent;
  std::string bytes;  // exactly as sent or received
};

struct UnitOutcome {
  ExitCode code = ExitCode::kDone;
  std::string failure;  // what went wrong, in words; empty when done
  std::vector<UnitEvent> events;
};

// Sends the unit's lines over an open link. With window pacing each line is followed by the
// window's pause, during which whatever arrives is recorded. With reply pacing each line waits
// for its reply, and the next goes out as soon as a good one is in; silence or a reply that
// does not match fails the unit at that line and nothing further is sent. A lost port fails it
// too. Each event is passed to `onEvent` as it happens.
UnitOutcome RunUnit(PortLink& link, const std::vector<PlannedLine>& lines,
                    const PacingOptions& pacing, std::chrono::steady_clock::time_point start,
                    const std::function<void(const UnitEvent&)>& onEvent);

// A line or reply as a person reads it: without its line end, the module's bytes taken as code
// page 936 and sent lines as UTF-8, other control bytes escaped.
std::string ShownText(const UnitEvent& event);
