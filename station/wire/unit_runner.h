#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "station/plan/unit_lines.h"
#include "station/wire/exit_codes.h"
#include "station/wire/port_link.h"

enum class Pace { kWindow, kReply };

struct PacingOptions {
  Pace pace = Pace::kWindow;
  int replyTimeoutMs = 1000;
  std::regex expect{"OK"};  // a good reply holds a match
};

// Something that happened on the wire during a unit.
struct UnitEvent {
  enum class Kind {
    kSent,        // one of the unit's lines went out
    kReply,       // the reply that answered a line
    kReceived,    // bytes during a window pause (window pacing: shown, not judged)
    kUnexpected,  // bytes that answer no line: before the first line, a second reply, ...
    kLate,        // the reply to a line that had already failed for want of it
  };
  double tMs = 0;  // since the unit began
  Kind kind = Kind::kSent;
  int line = 0;       // the unit's line (from 1) it belongs to; 0: none
  std::string bytes;  // exactly as sent or received
};

// One of the unit's lines and what answered it.
struct LineOutcome {
  std::string bytes;    // as sent
  double sentMs = -1;   // -1: never sent
  std::string reply;    // the reply that answered it (reply pacing)
  double replyMs = -1;  // -1: no reply
  bool late = false;    // the reply came after the line had failed for want of it
};

struct UnitOutcome {
  ExitCode code = ExitCode::kDone;
  std::string failure;  // what went wrong, in words; empty when done
  std::vector<UnitEvent> events;
  std::vector<LineOutcome> lines;
  std::size_t droppedBytes = 0;  // received beyond what a unit keeps (kMaxKeptBytes)
};

// The most received bytes a unit keeps (and passes on) in its events; a module that never
// stops sending costs no more than this.
constexpr std::size_t kMaxKeptBytes = 64 * 1024;

// Sends the unit's lines over an open link. A unit is done only on replies to its own lines:
// - before the first line the line must be quiet (PortLink::kReplyGapMs without a byte),
//   counted from the link's last activity: on a link just opened, from the opening; on a link
//   that the port's last unit left open, the quiet that ended that unit counts, so a unit that
//   follows at once waits no more when nothing arrived since. What came is recorded as
//   unexpected and the line must then be quiet from its last byte; a module that never goes
//   quiet within the reply timeout is sent nothing;
// - with window pacing each line is followed by the window's pause, during which whatever
//   arrives is recorded, not judged;
// - with reply pacing each line waits for its reply, and the next goes out as soon as a good
//   one is in. Silence, a reply that does not match, a reply that does not end, a second
//   reply to one line, or a reply after the last line's (the module must stay quiet after it
//   for the 50 ms gap, or twice the unit's slowest reply when that is longer) fails the unit
//   there and nothing further is sent;
// - a unit that failed for want of a reply listens one more reply timeout for it, so that a
//   late reply is recorded on its own line and never reaches the next unit.
// A lost port fails the unit too. Each event is passed to `onEvent` as it happens.
// `quietBeforeMs` is how long the line must be quiet before the first line: the 50 ms gap, or
// longer where a reply to a line of a killed run may still be on its way.
UnitOutcome RunUnit(PortLink& link, const std::vector<UnitLine>& lines, const PacingOptions& pacing,
                    std::chrono::steady_clock::time_point start,
                    const std::function<void(const UnitEvent&)>& onEvent,
                    int quietBeforeMs = PortLink::kReplyGapMs);

// A line or reply as a person reads it: without its line end, the module's bytes taken as code
// page 936 and sent lines as UTF-8, other control bytes escaped.
std::string ShownText(const UnitEvent& event);
