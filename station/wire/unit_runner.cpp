/*
 * Sends a unit's lines through a PortLink one after another and judges what comes back. RunUnit
 * waits for quiet, then sends each line and either listens for a fixed pause or reads one reply
 * and matches it; with reply pacing it ends by listening for surplus bytes. The Recorder writes to
 * the same outcome that RunUnit returns: it stores events and passes them on, and its Fail sets
 * the exit code and message. The first failure ends the unit, and no further line is sent.
 */
#include "station/wire/unit_runner.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = UnitEvent::Kind;

std::string WithoutLineEnd(std::string bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return bytes;
}

std::string EscapeControls(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass as they are, so UTF-8 text stays readable and only ASCII controls
    // are escaped: 0x07 becomes \x07.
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

// The module's bytes as a failure message shows them.
std::string Shown(const std::string& received) {
  return EscapeControls(Cp936ToUtf8(WithoutLineEnd(received)));
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps the unit's events and line outcomes, and passes each event on as it happens.
class Recorder {
 public:
  Recorder(Clock::time_point start, const std::vector<UnitLine>& lines,
           const std::function<void(const UnitEvent&)>& onEvent, UnitOutcome& outcome)
      : start_(start), onEvent_(onEvent), outcome_(outcome) {
    // One entry per line is made up front, so lines[line - 1] exists from the start and lines
    // never sent still appear in the outcome.
    for (const UnitLine& line : lines) {
      LineOutcome entry;
      entry.bytes = line.bytes;
      outcome_.lines.push_back(std::move(entry));
    }
  }

  // Sent lines do not count against kMaxKeptBytes; other bytes are cut to the room left and the
  // rest is only counted. With room for 10, a piece of 25 keeps 10 and adds 15 to droppedBytes;
  // with no room there is no event at all.
  void Add(Kind kind, int line, const std::string& bytes) {
    if (bytes.empty()) return;
    const double tMs = MillisecondsSince(start_);
    if (kind != Kind::kSent) {
      // The inner min keeps the unsigned subtraction from wrapping.
      const std::size_t room = kMaxKeptBytes - std::min(kMaxKeptBytes, kept_);
      if (bytes.size() > room) {
        outcome_.droppedBytes += bytes.size() - room;
        if (room == 0) return;
        Keep({tMs, kind, line, bytes.substr(0, room)});
        return;
      }
    }
    Keep({tMs, kind, line, bytes});
  }

  void Sent(int line) {
    Add(Kind::kSent, line, outcome_.lines[line - 1].bytes);
    outcome_.lines[line - 1].sentMs = outcome_.events.back().tMs;
  }

  void Reply(int line, const std::string& bytes, bool late) {
    Add(late ? Kind::kLate : Kind::kReply, line, bytes);
    LineOutcome& outcome = outcome_.lines[line - 1];
    // The outcome holds the whole reply given, even where Add cut the event's copy.
    outcome.reply = bytes;
    outcome.replyMs = outcome_.events.back().tMs;
    outcome.late = late;
  }

  // Whatever arrives is recorded as `kind`, on `line`.
  std::function<void(const std::string&)> As(Kind kind, int line) {
    // The function points back to this Recorder, so it must not be kept longer than the Recorder
    // lives.
    return [this, kind, line](const std::string& bytes) { Add(kind, line, bytes); };
  }

  UnitOutcome& Fail(ExitCode code, std::string why) {
    outcome_.code = code;
    outcome_.failure = std::move(why);
    return outcome_;
  }

 private:
  void Keep(UnitEvent event) {
    if (event.kind != Kind::kSent) kept_ += event.bytes.size();
    outcome_.events.push_back(std::move(event));
    if (onEvent_) onEvent_(outcome_.events.back());
  }

  Clock::time_point start_;
  const std::function<void(const UnitEvent&)>& onEvent_;
  UnitOutcome& outcome_;
  std::size_t kept_ = 0;
};

Clock::time_point After(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

std::string ShownText(const UnitEvent& event) {
  const std::string text = WithoutLineEnd(event.bytes);
  // Only the module's bytes are decoded from code page 936; a sent line is escaped as it stands.
  return EscapeControls(event.kind == Kind::kSent ? text : Cp936ToUtf8(text));
}

UnitOutcome RunUnit(PortLink& link, const std::vector<UnitLine>& lines, const PacingOptions& pacing,
                    Clock::time_point start, const std::function<void(const UnitEvent&)>& onEvent,
                    int quietBeforeMs) {
  constexpr int kGap = PortLink::kReplyGapMs;
  const int timeoutMs = pacing.replyTimeoutMs;
  UnitOutcome outcome;
  Recorder record(start, lines, onEvent, outcome);
  const std::string first = lines.empty() ? std::string() : WithoutLineEnd(lines[0].bytes);

  // A lost port's message ends in the system's reason when reading failed with one.
  const auto lost = [&link](const std::string& what) {
    return link.LossCause().empty() ? what : what + ": " + link.LossCause();
  };

  // Nothing that came before the first line is a reply to it.
  const int quietMs = std::max(kGap, quietBeforeMs);
  switch (link.WaitQuiet(quietMs, After(quietMs + timeoutMs), record.As(Kind::kUnexpected, 0),
                         PortLink::Since::kLastActivity)) {
    case PortLink::Quiet::kQuiet:
      break;
    case PortLink::Quiet::kLost:
      return record.Fail(ExitCode::kPortLost, lost("port lost before " + first));
    case PortLink::Quiet::kNeverQuiet:
      return record.Fail(ExitCode::kNeverQuiet,
                         "the module does not stop sending (never 50 ms quiet within "
                         "--reply-timeout); nothing was sent");
  }

  // After a failure at `line`: what still comes belongs to this unit, as unexpected bytes.
  const auto settle = [&](int line) {
    // The result is ignored because the failure is already set and must stay the one reported.
    link.WaitQuiet(kGap, After(timeoutMs), record.As(Kind::kUnexpected, line));
  };

  double slowestMs = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string shown = WithoutLineEnd(lines[i].bytes);
    if (!link.Send(lines[i].bytes)) {
      // A write error leaves its reason; a device that is gone leaves none.
      const bool gone = link.LossCause().empty();
      return record.Fail(ExitCode::kPortLost,
                         lost((gone ? "port lost sending " : "cannot send ") + shown));
    }
    // Recorded only once the send has succeeded, so a line that failed has no sent event.
    record.Sent(number);
    const double sentMs = outcome.lines[i].sentMs;
    if (pacing.pace == Pace::kWindow) {
      // Window pacing matches nothing: what comes during the pause is kept as received, and only a
      // lost port ends the unit here.
      if (!link.Listen(lines[i].windowPauseMs, record.As(Kind::kReceived, number))) {
        return record.Fail(ExitCode::kPortLost, lost("port lost after " + shown));
      }
      continue;
    }

    std::string reply;
    switch (link.ReadReply(timeoutMs, reply)) {
      case PortLink::Read::kLost:
        record.Add(Kind::kUnexpected, number, reply);
        return record.Fail(ExitCode::kPortLost,
                           lost("port lost waiting for the reply to " + shown));
      case PortLink::Read::kSilent: {
        // Set before the second wait, which cannot change the verdict: a late reply is recorded,
        // yet the unit still ends as kNoReply.
        record.Fail(ExitCode::kNoReply, "no reply to " + shown);
        // The reply may still come: it is this line's, late, and nobody else's.
        std::string late;
        if (link.ReadReply(timeoutMs, late) == PortLink::Read::kReply) {
          record.Reply(number, late, true);
          settle(number);
        } else {
          record.Add(Kind::kUnexpected, number, late);
        }
        return outcome;
      }
      case PortLink::Read::kEndless:
        record.Add(Kind::kUnexpected, number, reply);
        return record.Fail(ExitCode::kNeverQuiet,
                           "the reply to " + shown +
                               " does not end (no line break, never 50 ms quiet) within "
                               "--reply-timeout");
      case PortLink::Read::kReply:
        record.Reply(number, reply, false);
        break;
    }
    slowestMs = std::max(slowestMs, outcome.lines[i].replyMs - sentMs);
    const std::string replyText = Cp936ToUtf8(WithoutLineEnd(reply));
    // The line end is already cut, so ^OK$ matches "OK\r\n". The search accepts a match anywhere
    // in the reply, so a pattern needs anchors to demand the whole of it.
    if (!std::regex_search(replyText, pacing.expect)) {
      record.Fail(ExitCode::kUnexpectedReply,
                  "unexpected reply to " + shown + ": " + EscapeControls(replyText));
      settle(number);
      return outcome;
    }
    // Bytes left over now would be taken for the reply to the next line. When "OK\r\nOK\r\n"
    // arrives in one piece, ReadReply hands over the first OK and the second turns up here.
    std::string more;
    if (!link.TakeArrived(more)) {
      record.Add(Kind::kUnexpected, number, more);
      return record.Fail(ExitCode::kPortLost, lost("port lost after the reply to " + shown));
    }
    if (!more.empty()) {
      record.Add(Kind::kUnexpected, number, more);
      record.Fail(ExitCode::kUnexpectedReply,
                  "unexpected reply: a second reply to " + shown + ": " + Shown(more));
      settle(number);
      return outcome;
    }
  }
  // Window pacing has matched no replies and an empty unit has sent nothing, so neither makes the
  // closing wait.
  if (pacing.pace == Pace::kWindow || lines.empty()) return outcome;

  // The module stays quiet after the last reply: a reply too many (a doubled reply, or every
  // reply one line late after a reply left over from before) comes within one of its reply
  // times, and a reply that was one line late looks up to half as slow as it was.
  const int last = static_cast<int>(lines.size());
  // A slowest reply of 180.4 ms gives 360 ms of quiet; one of 12 ms gives 24, raised to 50.
  const int quietAfterMs = std::max(kGap, static_cast<int>(slowestMs * 2));
  std::string extra;
  const auto heard = [&](const std::string& bytes) {
    // extra serves only the failure message, so it takes no more pieces once it holds
    // kMaxReplyBytes; the recorder is still given each piece.
    if (extra.size() < PortLink::kMaxReplyBytes) extra += bytes;
    record.Add(Kind::kUnexpected, last, bytes);
  };
  switch (link.WaitQuiet(quietAfterMs, After(quietAfterMs + timeoutMs), heard)) {
    case PortLink::Quiet::kLost:
      return record.Fail(ExitCode::kPortLost, lost("port lost after the last reply"));
    case PortLink::Quiet::kNeverQuiet:
      return record.Fail(ExitCode::kNeverQuiet,
                         "the module does not stop sending after the last reply");
    case PortLink::Quiet::kQuiet:
      // Quiet in the end is not enough, as bytes may have come before the silence.
      if (!extra.empty()) {
        return record.Fail(ExitCode::kUnexpectedReply, "unexpected reply after the reply to " +
                                                           WithoutLineEnd(lines.back().bytes) +
                                                           ": " + Shown(extra));
      }
      break;
  }
  return outcome;
}
