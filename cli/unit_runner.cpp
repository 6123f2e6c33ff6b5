/*
 * Sends one unit's planned lines over an open port and keeps a timed record of the traffic.
 * RunUnit sends each line, then either listens for the planned pause or waits for a reply and
 * matches it; the first failure ends the run. Recorder puts each event into the outcome before
 * passing it to the callback, so whatever was recorded before a failure is still returned.
 */
#include "cli/unit_runner.h"

#include <cstdio>

#include "platform/codepage.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string WithoutLineEnd(std::string bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return bytes;
}

std::string EscapeControls(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole; a tab becomes \x09.
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Holds references to the callback and the outcome, so both must outlive it.
class Recorder {
 public:
  Recorder(Clock::time_point start, const std::function<void(const UnitEvent&)>& onEvent,
           UnitOutcome& outcome)
      : start_(start), onEvent_(onEvent), outcome_(outcome) {}

  void Add(UnitEvent::Kind kind, const std::string& bytes) {
    const double tMs = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    outcome_.events.push_back({tMs, kind, bytes});
    // The callback sees the element inside the vector. The next event may move it, so a callback
    // that keeps it must copy it.
    if (onEvent_) onEvent_(outcome_.events.back());
  }

  UnitOutcome& Fail(ExitCode code, std::string why) {
    outcome_.code = code;
    outcome_.failure = std::move(why);
    return outcome_;
  }

 private:
  Clock::time_point start_;
  const std::function<void(const UnitEvent&)>& onEvent_;
  UnitOutcome& outcome_;
};

}  // namespace

std::string ShownText(const UnitEvent& event) {
  const std::string text = WithoutLineEnd(event.bytes);
  return EscapeControls(event.kind == UnitEvent::Kind::kSent ? text : Cp936ToUtf8(text));
}

UnitOutcome RunUnit(PortLink& link, const std::vector<PlannedLine>& lines,
                    const PacingOptions& pacing, Clock::time_point start,
                    const std::function<void(const UnitEvent&)>& onEvent) {
  UnitOutcome outcome;
  Recorder record(start, onEvent, outcome);
  const auto received = [&record](const std::string& bytes) {
    record.Add(UnitEvent::Kind::kReceived, bytes);
  };
  for (const PlannedLine& line : lines) {
    const std::string shown = WithoutLineEnd(line.bytes);
    if (!link.Send(line.bytes))
      return record.Fail(ExitCode::kPortLost, "port lost sending " + shown);
    record.Add(UnitEvent::Kind::kSent, line.bytes);
    // Window pacing does not judge what arrives; only a lost port fails the unit here.
    if (pacing.pace == Pace::kWindow) {
      if (!link.Listen(line.windowPauseMs, received)) {
        return record.Fail(ExitCode::kPortLost, "port lost after " + shown);
      }
      continue;
    }
    std::string reply;
    switch (link.ReadReply(pacing.replyTimeoutMs, reply)) {
      case PortLink::Read::kLost:
        // A partial reply is kept as received bytes, not as a reply.
        if (!reply.empty()) received(reply);
        return record.Fail(ExitCode::kPortLost, "port lost waiting for the reply to " + shown);
      case PortLink::Read::kSilent:
        return record.Fail(ExitCode::kNoReply, "no reply to " + shown);
      case PortLink::Read::kReply:
        // Recorded before it is judged, so an unexpected reply is among the events too.
        record.Add(UnitEvent::Kind::kReply, reply);
        break;
    }
    const std::string replyText = Cp936ToUtf8(WithoutLineEnd(reply));
    // A match anywhere is enough: "OK+NAME" passes with the default "OK".
    if (!std::regex_search(replyText, pacing.expect)) {
      return record.Fail(ExitCode::kUnexpectedReply,
                         "unexpected reply to " + shown + ": " + EscapeControls(replyText));
    }
  }
  return outcome;
}
